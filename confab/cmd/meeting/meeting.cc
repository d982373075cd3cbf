/*
 * Assembles the "meeting" command group by running each leaf's factory once and handing the result
 * to the group, which is then returned to the caller.
 */
#include "confab/cmd/meeting/meeting.h"

#include "confab/cmd/meeting/cancel.h"
#include "confab/cmd/meeting/create.h"
#include "confab/cmd/meeting/get.h"
#include "confab/cmd/meeting/invitees_list.h"
#include "confab/cmd/meeting/invitees_modify.h"
#include "confab/cmd/meeting/list.h"
#include "confab/cmd/meeting/list_ended.h"
#include "confab/cmd/meeting/search.h"
#include "confab/cmd/meeting/update.h"

namespace confab::cmd::meeting {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab) {
  auto group = std::make_unique<platform::cli::Command>("meeting");
  group->set_short("about meeting operator cmd");
  // The list holds plain function pointers, so a new leaf's factory must have the same signature:
  // it takes a Confab& and returns a unique_ptr to a Command.
  for (auto* build : {newCreateCmd, newCancelCmd, newGetCmd, newUpdateCmd, newListCmd,
                      newListEndedCmd, newSearchCmd, newInviteesCmd, newInviteesAddCmd,
                      newInviteesRemoveCmd, newInviteesReplaceCmd}) {
    group->AddCommand(build(confab));
  }
  return group;
}

}  // namespace confab::cmd::meeting
