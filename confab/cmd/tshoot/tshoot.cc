/*
 * Assembles a parent command that is given no run operation of its own; both subcommands receive
 * the same confab, and the caller owns the returned tree.
 */
#include "confab/cmd/tshoot/tshoot.h"

#include "confab/cmd/tshoot/feedback.h"
#include "confab/cmd/tshoot/log.h"

namespace confab::cmd::tshoot {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab) {
  auto group = std::make_unique<platform::cli::Command>("tshoot");
  group->set_short("about troubleshoot operator cmd");
  group->AddCommand(newLogCmd(confab));
  group->AddCommand(newFeedbackCmd(confab));
  return group;
}

}  // namespace confab::cmd::tshoot
