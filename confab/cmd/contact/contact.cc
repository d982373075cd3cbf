/*
 * Builds the "contact" command group from its leaf factories, each given the same program state;
 * the checking and the requests happen later, when a chosen leaf runs.
 */
#include "confab/cmd/contact/contact.h"

#include "confab/cmd/contact/lookup_by_email.h"
#include "confab/cmd/contact/lookup_by_phone.h"
#include "confab/cmd/contact/search.h"

namespace confab::cmd::contact {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab) {
  auto group = std::make_unique<platform::cli::Command>("contact");
  group->set_short("about contact operator cmd");
  group->AddCommand(newSearchCmd(confab));
  group->AddCommand(newLookupByPhoneCmd(confab));
  group->AddCommand(newLookupByEmailCmd(confab));
  return group;
}

}  // namespace confab::cmd::contact
