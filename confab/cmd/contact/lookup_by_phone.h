// "contact lookup-by-phone": the members with the given phone numbers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::contact {

struct LookupByPhoneOptions {
  internal::Confab* confab = nullptr;
  std::vector<std::string> Phones;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newLookupByPhoneCmd(internal::Confab& confab);

}  // namespace confab::cmd::contact
