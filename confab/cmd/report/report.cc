/*
 * Assembles the "report" command from its two leaves, each built by its own factory, and hands
 * ownership of the whole group to the caller.
 */
#include "confab/cmd/report/report.h"

#include "confab/cmd/report/participants.h"
#include "confab/cmd/report/waiting_room_log.h"

namespace confab::cmd::report {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab) {
  auto group = std::make_unique<platform::cli::Command>("report");
  group->set_short("about report operator cmd");
  group->AddCommand(newParticipantsCmd(confab));
  group->AddCommand(newWaitingRoomCmd(confab));
  return group;
}

}  // namespace confab::cmd::report
