/*
 * Builds the "auth" command group by creating each leaf through its own factory with the same
 * shared program state and handing the finished tree to the caller.
 */
#include "confab/cmd/auth/auth.h"

#include "confab/cmd/auth/login.h"
#include "confab/cmd/auth/logout.h"
#include "confab/cmd/auth/status.h"

namespace confab::cmd::auth {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab) {
  auto group = std::make_unique<platform::cli::Command>("auth");
  group->set_short("Authentication commands");
  group->AddCommand(newLoginCmd(confab));
  group->AddCommand(newLogoutCmd(confab));
  group->AddCommand(newStatusCmd(confab));
  return group;
}

}  // namespace confab::cmd::auth
