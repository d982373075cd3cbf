#include "confab/cmd/meeting/meeting.h"

#include "confab/cmd/meeting/get.h"

namespace confab::cmd::meeting {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab) {
  auto group = std::make_unique<platform::cli::Command>("meeting");
  group->set_short("about meeting operator cmd");
  group->AddCommand(newGetCmd(confab));
  return group;
}

}  // namespace confab::cmd::meeting
