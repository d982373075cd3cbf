// The shared steps of the contact lookups by phone number and by e-mail address: a bounded list
// of entries, each checked in order, sent as given (duplicates kept) in one POST body.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::cmd::contact {

// At most this many entries, duplicates counted.
inline constexpr std::int64_t kMaxLookupEntries = 50;

struct LookupKind {
  // Filled with kMaxLookupEntries when there are too many entries.
  std::string_view too_many;
  std::function<tl::expected<void, internal::exception::ConfabError>(std::string_view)> check;
  std::string body_key;
  std::string path;
};

internal::cmdutil::leaf::Status RunLookup(internal::Confab& confab, platform::cli::Command& cmd,
                                          const LookupKind& kind,
                                          const std::vector<std::string>& entries);

}  // namespace confab::cmd::contact
