// A memo of values keyed by script text, for one thread: what was worked out once for a
// script (its name, its compiled form) is looked up instead of worked out again. It forgets
// everything at once when keeping one more value would pass its bounds, so many distinct
// scripts cost at most the bounds.
//
// Threading: one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"

namespace halyard::scripting {

template <class Value>
class TextMemo {
 public:
  TextMemo(std::size_t most_entries, std::size_t most_bytes)
      : most_entries_(most_entries),
        most_bytes_(most_bytes),
        values_(0, store::BytesHash::fresh()) {}

  // The value kept for `text`, null when none is; valid until the next `keep`.
  const Value* find(std::string_view text) const {
    const auto it = values_.find(text);
    return it == values_.end() ? nullptr : &it->second;
  }

  // Keeps `value` for `text`; `value_bytes` is what the value holds. A value too large for
  // the bounds alone is not kept. Throws std::bad_alloc.
  void keep(std::string_view text, Value value, std::size_t value_bytes) {
    if (text.size() > most_bytes_ || value_bytes > most_bytes_ - text.size()) return;
    const std::size_t bytes = text.size() + value_bytes;
    if (values_.size() >= most_entries_ || bytes > most_bytes_ - bytes_) {
      values_.clear();
      bytes_ = 0;
    }
    if (values_.try_emplace(text, std::move(value)).second) bytes_ += bytes;
  }

 private:
  std::size_t most_entries_;
  std::size_t most_bytes_;
  std::size_t bytes_ = 0;
  absl::flat_hash_map<std::string, Value, store::BytesHash, store::BytesEqual> values_;
};

}  // namespace halyard::scripting
