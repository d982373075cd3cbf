// A Store on a monotonic clock and a wall clock that only the test moves, and helpers shared by
// the stream tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {

class StreamTest : public ::testing::Test {
 protected:
  ManualClock clock;
  std::shared_ptr<std::uint64_t> wall_ms = std::make_shared<std::uint64_t>(1000);
  Store store{clock.as_clock(), [wall = wall_ms] { return *wall; }};

  // Adds an entry {"f": value} under the id.
  StreamId add(std::string_view key, StreamId id, std::string_view value = "v") {
    return store.xadd(key, fields({{"f", value}}), id).value();
  }

  static StreamFields fields(
      std::initializer_list<std::pair<std::string_view, std::string_view>> items) {
    StreamFields out = new_hash_value();
    for (const auto& [field, value] : items) out.insert_or_assign(Bytes(field), Bytes(value));
    return out;
  }
};

inline std::vector<std::string> id_texts(const std::vector<StreamEntry>& entries) {
  std::vector<std::string> out;
  for (const StreamEntry& entry : entries) out.push_back(entry.id.to_text());
  return out;
}

inline std::vector<std::string> id_texts(const std::vector<StreamId>& ids) {
  std::vector<std::string> out;
  for (const StreamId id : ids) out.push_back(id.to_text());
  return out;
}

// Per stream of a read: the key and the ids read, in order.
inline std::vector<std::pair<std::string, std::vector<std::string>>> read_ids(
    const StreamReadResult& result) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [key, entries] : result) out.emplace_back(key.to_string(), id_texts(entries));
  return out;
}

using ReadIds = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Texts = std::vector<std::string>;

inline std::map<std::string, std::string> sorted(const TextMap& map) {
  return std::map<std::string, std::string>(map.begin(), map.end());
}

}  // namespace halyard::store::testing
