// "meeting invitees-add", "invitees-remove" and "invitees-replace": change a meeting's invitee
// list by adding, removing, or replacing it whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::meeting {

struct InviteesAddOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::vector<std::string> Invitees;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

struct InviteesRemoveOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::vector<std::string> Invitees;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

// An empty list removes every invitee.
struct InviteesReplaceOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  std::vector<std::string> Invitees;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newInviteesAddCmd(internal::Confab& confab);
std::unique_ptr<platform::cli::Command> newInviteesRemoveCmd(internal::Confab& confab);
std::unique_ptr<platform::cli::Command> newInviteesReplaceCmd(internal::Confab& confab);

}  // namespace confab::cmd::meeting
