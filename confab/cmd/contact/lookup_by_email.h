// "contact lookup-by-email": the members with the given e-mail addresses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::contact {

struct LookupByEmailOptions {
  internal::Confab* confab = nullptr;
  std::vector<std::string> Emails;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newLookupByEmailCmd(internal::Confab& confab);

}  // namespace confab::cmd::contact
