// A Store on a clock that only the test moves, and small helpers shared by the store tests.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/store.h"

namespace halyard::store::testing {

// A clock that stands still until advance() moves it.
class ManualClock {
 public:
  Instant now() const { return *now_; }
  void advance(std::chrono::nanoseconds by) { *now_ += by; }
  MonotonicClock as_clock() const {
    return [now = now_] { return *now; };
  }

 private:
  std::shared_ptr<Instant> now_ = std::make_shared<Instant>(std::chrono::hours(1));
};

class StoreTest : public ::testing::Test {
 protected:
  ManualClock clock;
  Store store{clock.as_clock()};
};

inline Bytes b(std::string_view text) { return Bytes(text); }

inline std::vector<Bytes> list(std::initializer_list<std::string_view> texts) {
  std::vector<Bytes> bytes;
  for (const auto text : texts) bytes.emplace_back(text);
  return bytes;
}

inline std::vector<std::string> texts(const std::vector<Bytes>& bytes) {
  std::vector<std::string> out;
  for (const Bytes& item : bytes) out.push_back(item.to_string());
  return out;
}

inline std::optional<std::string> text(const std::optional<Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  return bytes->to_string();
}

// Whether the key's name lies in its key map's slabs (key_map.h); false for a missing key.
inline bool name_in_key_slabs(const Store& store, std::string_view key) {
  return store.with_key_space_shared([&](const KeySpace& data) {
    for (const auto& [name, entry] : data.map()) {
      if (name == key) return data.map().strings().holds(name);
    }
    return false;
  });
}

// Whether the key's String value lies in its key map's slabs; false for a missing key or one of
// another kind.
inline bool value_in_key_slabs(const Store& store, std::string_view key) {
  return store.with_key_space_shared([&](const KeySpace& data) {
    const Entry* entry = data.find(key);
    return entry != nullptr && entry->value.kind() == ValueKind::String &&
           data.map().strings().holds(entry->value.string());
  });
}

// How many entries the key map holds, expired ones included.
inline std::size_t raw_size(const Store& store) {
  return store.with_key_space_shared([](const KeySpace& data) { return data.size(); });
}

// The deadline index's invariant (expiry_index.h): each entry with a deadline has an item at or
// before it, the count of such entries is right, and the surplus stays within its bound.
inline void expect_deadline_index_matches(const KeySpace& data) {
  // The earliest item of each key object.
  absl::flat_hash_map<const void*, DeadlineIndex::Ticks> earliest;
  data.deadlines().for_each_item([&](const DeadlineIndex::Item& item) {
    earliest.try_emplace(item.key.identity(), item.ticks);
  });
  std::size_t with_deadline = 0;
  for (const auto& [key, entry] : data.map()) {
    if (!entry.expires_at.is_set()) continue;
    ++with_deadline;
    const auto found = earliest.find(key.identity());
    EXPECT_TRUE(found != earliest.end() &&
                found->second <= DeadlineIndex::ticks_of(entry.expires_at))
        << key.to_string();
  }
  EXPECT_EQ(data.timed_count(), with_deadline);
  EXPECT_LE(data.deadlines().size(), 2 * with_deadline + 2 * DeadlineIndex::kSurplusSlack);
}

inline const std::string kWrongType =
    "WRONGTYPE Operation against a key holding the wrong kind of value";

}  // namespace halyard::store::testing
