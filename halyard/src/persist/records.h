// The snapshot records: plain owned data that one data file holds, detached from any live
// store. Every byte string is a copy. Field order is the order of the fields in the file.
//
// Threading: plain values, no sharing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace halyard::persist {

// Any sequence of bytes.
using ByteString = std::string;
using FieldPairs = std::vector<std::pair<ByteString, ByteString>>;

struct PersistableId {
  std::uint64_t ms = 0;
  std::uint64_t seq = 0;
  friend bool operator==(const PersistableId&, const PersistableId&) = default;
};

struct PersistableConsumer {
  // (id, delivery count) per pending entry; the instant of delivery is not kept.
  std::vector<std::pair<PersistableId, std::uint64_t>> pending;
  friend bool operator==(const PersistableConsumer&, const PersistableConsumer&) = default;
};

struct PersistableConsumerGroup {
  PersistableId last_delivered_id;
  std::vector<std::pair<ByteString, PersistableConsumer>> consumers;
  friend bool operator==(const PersistableConsumerGroup&,
                         const PersistableConsumerGroup&) = default;
};

struct PersistableStream {
  std::vector<std::pair<PersistableId, FieldPairs>> entries;
  PersistableId last_id;
  std::vector<std::pair<ByteString, PersistableConsumerGroup>> groups;
  friend bool operator==(const PersistableStream&, const PersistableStream&) = default;
};

struct PersistableSortedSet {
  // The score comes first in each pair.
  std::vector<std::pair<double, ByteString>> members;
  friend bool operator==(const PersistableSortedSet&, const PersistableSortedSet&) = default;
};

struct PersistableString {
  ByteString bytes;
  friend bool operator==(const PersistableString&, const PersistableString&) = default;
};
struct PersistableHash {
  FieldPairs fields;
  friend bool operator==(const PersistableHash&, const PersistableHash&) = default;
};
struct PersistableSet {
  std::vector<ByteString> members;
  friend bool operator==(const PersistableSet&, const PersistableSet&) = default;
};
struct PersistableList {
  // Head first.
  std::vector<ByteString> elements;
  friend bool operator==(const PersistableList&, const PersistableList&) = default;
};

// The alternative's position is the variant index written to the file.
using PersistableValueData = std::variant<PersistableString, PersistableHash, PersistableSet,
                                          PersistableSortedSet, PersistableStream, PersistableList>;

// The variant names in index order.
inline constexpr const char* kVariantNames[] = {"String",    "Hash",   "Set",
                                                "SortedSet", "Stream", "List"};

struct PersistableEntry {
  PersistableValueData data;
  // Whole milliseconds left at the snapshot; absent without a time to live.
  std::optional<std::uint64_t> ttl_remaining_ms;
  friend bool operator==(const PersistableEntry&, const PersistableEntry&) = default;
};

struct PersistableStore {
  std::vector<std::pair<ByteString, PersistableEntry>> entries;
  // (name, source) per cached script.
  std::vector<std::pair<std::string, std::string>> scripts;
  friend bool operator==(const PersistableStore&, const PersistableStore&) = default;
};

}  // namespace halyard::persist
