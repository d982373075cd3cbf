// "tshoot feedback": one structured report about the tool (what was wanted, what was tried,
// what came of it), sent to the service and printed as the answer's envelope.
#pragma once

#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::tshoot {

struct FeedbackOptions {
  internal::Confab* confab = nullptr;
  std::string Category;
  std::string Intent;
  std::string ActionsTried;
  std::string Result;
  std::string ToolName;
  std::string ErrorCode;

  // Refuses texts over their character limits (intent, actions tried, result, in that order)
  // before anything is sent; every member of the body is sent, an empty flag as "".
  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newFeedbackCmd(internal::Confab& confab);

}  // namespace confab::cmd::tshoot
