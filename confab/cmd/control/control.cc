/*
 * Builds the parent command and hangs both leaves on it. Each leaf's Run reaches confab through a
 * pointer, so confab must outlive the returned tree.
 */
#include "confab/cmd/control/control.h"

#include "confab/cmd/control/call.h"
#include "confab/cmd/control/kick.h"

namespace confab::cmd::control {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab) {
  auto group = std::make_unique<platform::cli::Command>("control");
  group->set_short("about in-meeting control operator cmd");
  group->AddCommand(newCallCmd(confab));
  group->AddCommand(newKickCmd(confab));
  return group;
}

}  // namespace confab::cmd::control
