/*
 * Turns a failed file replacement into an error whose text begins with the step that failed, the
 * caller supplying the words for the rename.
 */
#include "confab/internal/core/keychain/keychain.h"

namespace confab::internal::core::keychain {
namespace {

std::string_view StepPrefix(platform::fs::ReplaceStep step, std::string_view rename_prefix) {
  switch (step) {
    case platform::fs::ReplaceStep::kCreate:
      return "failed to create temp file: ";
    case platform::fs::ReplaceStep::kWrite:
      return "failed to write temp file: ";
    case platform::fs::ReplaceStep::kSync:
      return "failed to sync temp file: ";
    case platform::fs::ReplaceStep::kClose:
      return "failed to close temp file: ";
    case platform::fs::ReplaceStep::kRename:
      break;
    // Both folder steps share one text, but ReplaceFailure adds its detail for kSyncFolder alone.
    case platform::fs::ReplaceStep::kOpenFolder:
    case platform::fs::ReplaceStep::kSyncFolder:
      return "failed to sync data folder: ";
  }
  return rename_prefix;
}

}  // namespace

Error ReplaceFailure(const platform::fs::ReplaceError& failure, std::string_view rename_prefix) {
  Error error =
      Error::Wrap(StepPrefix(failure.step, rename_prefix), Error::FromLayer(failure.error));
  // The message is the same with or without ReplacedInPlace, so a caller has to look for the
  // detail, not the text.
  if (failure.step != platform::fs::ReplaceStep::kSyncFolder) return error;
  return Error::WithDetail(error.Message(), ReplacedInPlace{}, error);
}

}  // namespace confab::internal::core::keychain
