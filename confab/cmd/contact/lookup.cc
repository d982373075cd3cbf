/*
 * Validates a list of entries against the limits of a lookup kind, then sends them as one JSON
 * array beside the operator's identity.
 */
#include "confab/cmd/contact/lookup.h"

namespace confab::cmd::contact {

namespace leaf = internal::cmdutil::leaf;

leaf::Status RunLookup(internal::Confab& confab, platform::cli::Command& cmd,
                       const LookupKind& kind, const std::vector<std::string>& entries) {
  // The count comes first, so an over-long list fails before any entry is examined.
  if (entries.size() > static_cast<std::size_t>(kMaxLookupEntries)) {
    return leaf::Invalid(kind.too_many, kMaxLookupEntries);
  }
  platform::json::Array values;
  for (const std::string& entry : entries) {
    // The first bad entry ends the lookup with its own error, before any request is built.
    if (auto checked = kind.check(entry); !checked) {
      return tl::unexpected(checked.error());
    }
    values.emplace_back(entry);
  }
  return leaf::Call(confab, "POST", kind.path)
      .BodyOperator()
      .Member(kind.body_key, std::move(values))
      .Send(cmd, {leaf::Compact(cmd)});
}

}  // namespace confab::cmd::contact
