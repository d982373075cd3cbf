/*
 * Assembles the "record" command from the leaves that the included headers declare. Each leaf
 * comes from its own factory, and the group takes ownership of it; the caller then owns the group.
 */
#include "confab/cmd/record/record.h"

#include "confab/cmd/record/address.h"
#include "confab/cmd/record/list.h"
#include "confab/cmd/record/permission_apply_commit.h"
#include "confab/cmd/record/permission_apply_prepare.h"
#include "confab/cmd/record/search.h"
#include "confab/cmd/record/smart_minutes.h"
#include "confab/cmd/record/transcript_get.h"
#include "confab/cmd/record/transcript_paragraphs.h"
#include "confab/cmd/record/transcript_search.h"

namespace confab::cmd::record {

// The leaves' options hold a plain pointer to the Confab object, which their Run dereferences, so
// the object passed in has to outlive the returned tree.
std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab) {
  auto group = std::make_unique<platform::cli::Command>("record");
  group->set_short("record related commands");
  group->AddCommand(newListCmd(confab));
  group->AddCommand(newAddressCmd(confab));
  group->AddCommand(newSearchCmd(confab));
  group->AddCommand(newSmartMinutesCmd(confab));
  group->AddCommand(newTranscriptGetCmd(confab));
  group->AddCommand(newTranscriptParagraphsCmd(confab));
  group->AddCommand(newTranscriptSearchCmd(confab));
  group->AddCommand(newPermissionApplyPrepareCmd(confab));
  group->AddCommand(newPermissionApplyCommitCmd(confab));
  return group;
}

}  // namespace confab::cmd::record
