// "contact search": the members whose name matches, narrowed by job title or department; a
// single match prints just its open id.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::contact {

struct SearchOptions {
  internal::Confab* confab = nullptr;
  std::string Username;
  std::string JobTitle;
  std::string DepartmentName;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newSearchCmd(internal::Confab& confab);

}  // namespace confab::cmd::contact
