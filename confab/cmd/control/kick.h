// "control kick": removes members, SIP devices and telephone callers from a meeting in
// progress, letting them rejoin unless told otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::control {

struct KickOptions {
  internal::Confab* confab = nullptr;
  std::string MeetingID;
  bool AllowRejoin = true;
  std::vector<std::string> Users;
  std::vector<std::string> SipUsers;
  std::vector<std::string> PstnUsers;

  internal::cmdutil::leaf::Status Run(platform::cli::Command& cmd, const platform::cli::Args& args);
};

std::unique_ptr<platform::cli::Command> newKickCmd(internal::Confab& confab);

}  // namespace confab::cmd::control
