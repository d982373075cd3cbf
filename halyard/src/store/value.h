// ValueData, the value held under one key, and Entry, one key's record in the key map.
//
// ValueData is one tagged word: the low three bits name the kind, and the rest point at the
// payload. A String's word is its Bytes block's address itself (its tag is 0; the empty String
// points nowhere): the block may lie in the key map's slabs (key_map.h), whose blocks are only
// 8-aligned, so no bit above the tag is taken from it. For the other kinds, whose payloads are
// heap blocks, the fourth bit says whether the value keeps its elements' strings in slabs of its
// own (element_slabs.h). A hash, set, list or sorted set gets its slabs once it holds
// kSlabElements elements, a stream once it holds that many entries; its payload then carries the
// slabs' pointer after the container, and dropping the value gives the slabs up after its elements.
// The tags are the kinds' fixed order, 0 String, 1 Hash, 2 Set; sorted sets, streams and lists take
// 3, 4 and 5. Together with an eight-byte Deadline an Entry is 16 bytes, so a key map slot (key
// plus entry) is 24 bytes with no padding.
//
// Threading: plain values, guarded by the key map's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/element_slabs.h"
#include "halyard/src/store/hash.h"
#include "halyard/src/store/list.h"
#include "halyard/src/store/set.h"
#include "halyard/src/store/sorted_set.h"
#include "halyard/src/store/stream.h"

namespace halyard::store {

enum class ValueKind : std::uint8_t {
  String = 0,
  Hash = 1,
  Set = 2,
  SortedSet = 3,
  Stream = 4,
  List = 5
};

// The number of elements at which a hash, set, list or sorted set takes slabs of its own, and
// the number of entries at which a stream does.
inline constexpr std::size_t kSlabElements = 128;

class ValueData {
 public:
  // The empty String.
  ValueData() noexcept = default;
  // The bytes as they are: a String stored in an entry has them made in the key map's slabs
  // first when short (KeySpace::string_for_entry), so that it keeps no value's slabs.
  static ValueData from_string(Bytes bytes);
  static ValueData from_hash(HashValue hash);
  static ValueData from_set(SetValue set);
  static ValueData from_list(ListValue list);
  static ValueData from_sorted_set(SortedSetValue sorted_set);
  static ValueData from_stream(StreamValue stream);

  ValueData(ValueData&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
  ValueData& operator=(ValueData&& other) noexcept;
  ValueData(const ValueData&) = delete;
  ValueData& operator=(const ValueData&) = delete;
  ~ValueData() { destroy(); }

  // A deep copy: the collections are copied; the byte strings inside them are shared, or, for
  // a value with slabs, made in slabs of the copy's own.
  ValueData clone() const;

  ValueKind kind() const noexcept { return static_cast<ValueKind>(word_ & kTagMask); }

  // The slabs the value's element strings are made in; null while it has none (small values,
  // and every String).
  ElementSlabs* slabs() const noexcept { return has_slabs() ? slabs_after_payload() : nullptr; }
  // A hash, set, list, sorted set or stream that holds, or with `coming` more elements (a
  // stream's: entries) would hold, kSlabElements or more gets slabs, and its elements' strings are
  // copied into them; any other value is left as it is. Pointers to the payload that were taken
  // before no longer hold.
  // The slabs' first chunk is sized to hold the strings the value has and those to come, counted
  // from those it has when what the coming ones take is not known.
  void give_slabs_when_large(std::size_t coming = 0) { give_slabs_for(coming, std::nullopt); }
  // The same for a value without slabs that holds `size` elements, checked inline for the
  // commands that add to small values.
  void give_slabs_when_large(std::size_t size, std::size_t coming) {
    if (size + coming >= kSlabElements) give_slabs_for(coming, std::nullopt);
  }
  // The same, with what the coming strings would take as heap blocks of their own
  // (ElementSlabs::heap_bytes), called only when the value gets its slabs.
  template <typename HeapBytes>
  void give_slabs_when_large(std::size_t size, std::size_t coming, HeapBytes&& heap_bytes) {
    if (size + coming >= kSlabElements) give_slabs_for(coming, heap_bytes());
  }

  // String only: the bytes, taken out; the value is the empty String afterwards.
  Bytes take_string() noexcept {
    return Bytes::from_raw(reinterpret_cast<void*>(std::exchange(word_, 0)));
  }
  // String only: a shared copy of the bytes, or a view of them.
  Bytes string() const noexcept { return Bytes::copy_raw(string_block()); }
  std::string_view string_view() const noexcept { return Bytes::view_raw(string_block()); }

  // The payload when the value is of that kind, else null.
  HashValue* as_hash() noexcept {
    return kind() == ValueKind::Hash ? static_cast<HashValue*>(payload()) : nullptr;
  }
  const HashValue* as_hash() const noexcept {
    return kind() == ValueKind::Hash ? static_cast<const HashValue*>(payload()) : nullptr;
  }
  SetValue* as_set() noexcept {
    return kind() == ValueKind::Set ? static_cast<SetValue*>(payload()) : nullptr;
  }
  const SetValue* as_set() const noexcept {
    return kind() == ValueKind::Set ? static_cast<const SetValue*>(payload()) : nullptr;
  }
  ListValue* as_list() noexcept {
    return kind() == ValueKind::List ? static_cast<ListValue*>(payload()) : nullptr;
  }
  const ListValue* as_list() const noexcept {
    return kind() == ValueKind::List ? static_cast<const ListValue*>(payload()) : nullptr;
  }
  SortedSetValue* as_sorted_set() noexcept {
    return kind() == ValueKind::SortedSet ? static_cast<SortedSetValue*>(payload()) : nullptr;
  }
  const SortedSetValue* as_sorted_set() const noexcept {
    return kind() == ValueKind::SortedSet ? static_cast<const SortedSetValue*>(payload()) : nullptr;
  }
  StreamValue* as_stream() noexcept {
    return kind() == ValueKind::Stream ? static_cast<StreamValue*>(payload()) : nullptr;
  }
  const StreamValue* as_stream() const noexcept {
    return kind() == ValueKind::Stream ? static_cast<const StreamValue*>(payload()) : nullptr;
  }

 private:
  static constexpr std::uintptr_t kTagMask = 7;
  static constexpr std::uintptr_t kHasSlabs = 8;
  static constexpr std::uintptr_t kLowBits = kTagMask | kHasSlabs;

  ValueData(void* payload, ValueKind kind) noexcept
      : word_(reinterpret_cast<std::uintptr_t>(payload) | static_cast<std::uintptr_t>(kind)) {}
  // Not for a String, whose word is its block (string_block()).
  void* payload() const noexcept { return reinterpret_cast<void*>(word_ & ~kLowBits); }
  void* string_block() const noexcept { return reinterpret_cast<void*>(word_); }
  bool has_slabs() const noexcept {
    return kind() != ValueKind::String && (word_ & kHasSlabs) != 0;
  }
  void destroy() noexcept;
  ElementSlabs* slabs_after_payload() const noexcept;
  void give_slabs_for(std::size_t coming, std::optional<std::size_t> coming_heap_bytes);
  // The container copied, its strings shared.
  ValueData shallow_clone() const;

  std::uintptr_t word_ = 0;
};

static_assert(sizeof(ValueData) == sizeof(void*));

struct Entry {
  ValueData value;
  // The key's deadline on the monotonic clock; Deadline::none() when it has no time to live.
  Deadline expires_at;

  // A String entry; its deadline is `now` plus the time to live, none without one.
  static Entry new_string(Bytes value, std::optional<TimeToLive> ttl, Instant now);
  // An empty Hash (fresh seed) without a deadline.
  static Entry new_hash();
  // An empty Set (fresh seed) without a deadline.
  static Entry new_set();
  // An empty List without a deadline.
  static Entry new_list();
  // An empty SortedSet (fresh seed) without a deadline.
  static Entry new_sorted_set();
  // An empty Stream without a deadline.
  static Entry new_stream();

  bool is_expired(Instant now) const noexcept { return expires_at.has_passed(now); }
};

static_assert(sizeof(Entry) == 16);

}  // namespace halyard::store
