// "meeting invitees-list": a meeting's invitees, by position or page token.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct InviteesOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::int64_t Pos = 0;
  std::string PageToken;
  std::int64_t PageSize = 0;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newInviteesCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
