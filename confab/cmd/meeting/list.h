// "meeting list": the pending and running meetings, one page at a time; a start or end given
// also filters the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct ListOptions {
  internal::Confab* confab = nullptr;
  std::string Pos;      // the flag "start"
  std::string Cursory;  // the flag "end"
  std::int64_t IsShowAllSubMeetings = 0;
  std::string PageToken;
  std::int64_t PageSize = 0;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newListCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
