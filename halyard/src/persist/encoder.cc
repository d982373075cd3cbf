/*
 * Turns a store into MessagePack bytes by two routes that share one set of write functions:
 * encode_store walks snapshot records, encode_live_store walks the live key map. Both append to a
 * Writer in file order, with the entries first and the scripts after them, and each array header
 * states its element count before the elements follow. A length the format cannot hold does not
 * stop the writing. It sets a flag in the Writer, which finish() turns into an error in place of
 * the buffer.
 */
#include "halyard/src/persist/encoder.h"

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halyard::persist {
namespace {

// Appends the MessagePack forms to one growing buffer. Each form first makes room for its
// largest encoding, so the bytes themselves are stored without further checks.
class Writer {
 public:
  void array(std::size_t n) {
    room(5);
    array_head(n);
  }
  void variant_map() {
    room(1);
    put(0x81);
  }
  void nil() {
    room(1);
    put(0xc0);
  }
  // Picks the shortest form that holds the value: 127 is the single byte 0x7f, 128 becomes 0xcc
  // 0x80, and 300 becomes 0xcd 0x01 0x2c.
  void uint(std::uint64_t v) {
    room(9);
    if (v <= 127) {
      put(v);
    } else if (v <= 0xff) {
      put(0xcc);
      big_endian(v, 1);
    } else if (v <= 0xffff) {
      put(0xcd);
      big_endian(v, 2);
    } else if (v <= 0xffffffffu) {
      put(0xce);
      big_endian(v, 4);
    } else {
      put(0xcf);
      big_endian(v, 8);
    }
  }
  void optional_uint(const std::optional<std::uint64_t>& v) {
    if (v) {
      uint(*v);
    } else {
      nil();
    }
  }
  // The bits go out unchanged, so infinities, negative zero and NaN keep their exact pattern.
  void float64(double v) {
    room(9);
    put(0xcb);
    big_endian(std::bit_cast<std::uint64_t>(v), 8);
  }
  void str(std::string_view text) {
    const std::size_t n = text.size();
    // Past 32 bits the length written below would lose its high bits. The flag set here makes
    // finish() discard such output.
    check_length(n);
    room(5 + n);
    if (n <= 31) {
      put(0xa0 + n);
    } else if (n <= 0xff) {
      put(0xd9);
      big_endian(n, 1);
    } else if (n <= 0xffff) {
      put(0xda);
      big_endian(n, 2);
    } else {
      put(0xdb);
      big_endian(n, 4);
    }
    std::memcpy(out_.end(), text.data(), n);
    out_.grow_by(n);
  }
  // A byte below 0x80 is its own one-byte integer; a higher one takes 0xcc before it.
  void bytes(std::string_view data) {
    // Two bytes per element is the worst case, when every byte is 0x80 or above. The loop stores
    // through a raw pointer and relies on this room. The bytes 0x41 0x80 come out as 0x92 0x41
    // 0xcc 0x80.
    room(5 + 2 * data.size());
    array_head(data.size());
    char* const start = out_.end();
    char* at = start;
    for (const char c : data) {
      if (static_cast<unsigned char>(c) >= 0x80) *at++ = static_cast<char>(0xcc);
      *at++ = c;
    }
    out_.grow_by(static_cast<std::size_t>(at - start));
  }
  template <typename Id>
  void id(const Id& id) {
    array(2);
    uint(id.ms);
    uint(id.seq);
  }

  // An array header whose count is known only after its elements: room for the widest form
  // now, the header in its shortest form later, moving the elements up when it is shorter.
  std::size_t array_placeholder() {
    // The result is an offset and not a pointer, because the buffer may move as the elements are
    // appended.
    room(5);
    out_.grow_by(5);
    return out_.size() - 5;
  }
  // Call it once the array's elements are all written, with the offset from array_placeholder().
  // For n = 3 the header is the one byte 0x93, so the content from at + 5 moves to at + 1 and the
  // buffer ends 4 bytes earlier. Any other offset taken past `at` is stale after that.
  void fill_placeholder(std::size_t at, std::size_t n) {
    Writer head;
    head.array(n);
    const std::size_t width = head.out_.size();
    const std::size_t used = out_.size();
    std::memcpy(out_.data() + at, head.out_.data(), width);
    if (width < 5) {
      // Source and destination overlap whenever the elements are longer than the gap, hence
      // memmove.
      std::memmove(out_.data() + at + width, out_.data() + at + 5, used - at - 5);
      out_.shrink_to(used - (5 - width));
    }
  }

  bool too_long() const { return too_long_; }
  // Moves the buffer out, so the Writer is finished with after this.
  FileBuffer take() { return std::move(out_); }

 private:
  // Asks for at least 64 KiB at a time, so that small values seldom reach the buffer's growth
  // path.
  void room(std::size_t n) {
    if (out_.room() < n) out_.reserve_more(std::max<std::size_t>(n, 1 << 16));
  }
  // Keeps the low byte only and does not check for space: the caller must have called room()
  // first.
  void put(std::uint64_t b) {
    *out_.end() = static_cast<char>(b);
    out_.grow_by(1);
  }
  // Sends the most significant byte first: 0x1234 with width 2 shifts by 8 and then by 0, giving
  // 0x12 0x34.
  void big_endian(std::uint64_t v, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) put((v >> shift) & 0xff);
  }
  void array_head(std::size_t n) {
    check_length(n);
    if (n <= 15) {
      put(0x90 + n);
    } else if (n <= 0xffff) {
      put(0xdc);
      big_endian(n, 2);
    } else {
      put(0xdd);
      big_endian(n, 4);
    }
  }
  // The flag is never cleared, so one oversized length anywhere fails the whole encoding.
  void check_length(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) too_long_ = true;
  }

  FileBuffer out_;
  bool too_long_ = false;
};

// The snapshot records and the live values are written by the same functions: the two keep
// their parts under the same names, and these read the few that differ.
double score_of(const std::pair<double, ByteString>& member) { return member.first; }
double score_of(const store::ScoredMember& member) { return member.score; }
std::string_view member_of(const std::pair<double, ByteString>& member) { return member.second; }
std::string_view member_of(const store::ScoredMember& member) { return member.member; }
// A snapshot record holds the delivery count itself, while a live pending entry carries it as a
// field.
std::uint64_t count_of(std::uint64_t count) { return count; }
std::uint64_t count_of(const store::PendingEntry& pending) { return pending.delivery_count; }

template <typename Pairs>
void write_field_pairs(Writer& w, const Pairs& pairs) {
  w.array(pairs.size());
  for (const auto& [field, value] : pairs) {
    w.array(2);
    w.bytes(field);
    w.bytes(value);
  }
}
template <typename Members>
void write_members(Writer& w, const Members& members) {
  w.array(members.size());
  for (const auto& member : members) w.bytes(member);
}
template <typename Scored>
void write_sorted_set(Writer& w, const Scored& members) {
  // The one-element array is the record around its single field, the member list. Dropping it
  // would change the shape of the file.
  w.array(1);
  w.array(members.size());
  for (const auto& member : members) {
    w.array(2);
    w.float64(score_of(member));
    w.bytes(member_of(member));
  }
}
// A group is its last delivered id and its consumers. Each consumer is a name with a one-field
// record, whose field lists pairs of pending id and delivery count.
template <typename Group>
void write_group(Writer& w, const Group& group) {
  w.array(2);
  w.id(group.last_delivered_id);
  w.array(group.consumers.size());
  for (const auto& [name, consumer] : group.consumers) {
    w.array(2);
    w.bytes(name);
    w.array(1);
    w.array(consumer.pending.size());
    for (const auto& [id, pending] : consumer.pending) {
      w.array(2);
      w.id(id);
      w.uint(count_of(pending));
    }
  }
}
// The three fields go out in a fixed order, entries, last id, groups. As records are written
// without names, position alone tells them apart.
template <typename Stream>
void write_stream(Writer& w, const Stream& stream) {
  w.array(3);
  w.array(stream.entries.size());
  for (const auto& [id, fields] : stream.entries) {
    w.array(2);
    w.id(id);
    write_field_pairs(w, fields);
  }
  w.id(stream.last_id);
  w.array(stream.groups.size());
  for (const auto& [name, group] : stream.groups) {
    w.array(2);
    w.bytes(name);
    write_group(w, group);
  }
}

void write_value(Writer& w, const PersistableString& v) { w.bytes(v.bytes); }
void write_value(Writer& w, const PersistableHash& v) { write_field_pairs(w, v.fields); }
void write_value(Writer& w, const PersistableSet& v) { write_members(w, v.members); }
void write_value(Writer& w, const PersistableList& v) { write_members(w, v.elements); }
void write_value(Writer& w, const PersistableSortedSet& v) { write_sorted_set(w, v.members); }
void write_value(Writer& w, const PersistableStream& v) { write_stream(w, v); }

// The variant index of a live value kind in the file.
std::size_t variant_index(store::ValueKind kind) {
  switch (kind) {
    case store::ValueKind::String:
      return 0;
    case store::ValueKind::Hash:
      return 1;
    case store::ValueKind::Set:
      return 2;
    case store::ValueKind::SortedSet:
      return 3;
    case store::ValueKind::Stream:
      return 4;
    case store::ValueKind::List:
      break;
  }
  return 5;
}

// Each accessor result is dereferenced unchecked, which holds because the switch has just matched
// the kind. A list leaves the switch and is written last.
void write_live_value(Writer& w, const store::ValueData& value) {
  switch (value.kind()) {
    case store::ValueKind::String:
      return w.bytes(value.string_view());
    case store::ValueKind::Hash:
      return write_field_pairs(w, *value.as_hash());
    case store::ValueKind::Set:
      return write_members(w, *value.as_set());
    case store::ValueKind::SortedSet:
      return write_sorted_set(w, value.as_sorted_set()->index());
    case store::ValueKind::Stream:
      return write_stream(w, *value.as_stream());
    case store::ValueKind::List:
      break;
  }
  write_members(w, *value.as_list());
}

template <typename Scripts>
void write_scripts(Writer& w, const Scripts& scripts) {
  w.array(scripts.size());
  for (const auto& [name, source] : scripts) {
    w.array(2);
    w.str(name);
    w.str(source);
  }
}

// The length flag has to be looked at before the buffer is handed over, since nothing earlier
// reports it.
tl::expected<FileBuffer, PersistError> finish(Writer& w) {
  if (w.too_long()) {
    return tl::unexpected(PersistError::serialization(
        "invalid value write: a list, byte string or text is longer than 4294967295"));
  }
  return w.take();
}

// The elements owed to one list (encoder.h), by the end they go back to.
struct OwedLists {
  std::vector<store::Bytes> head;
  std::vector<store::Bytes> tail;
};

// A list with what it is owed: the head's elements before its own, the tail's after.
void write_list_with(Writer& w, const store::ListValue& list, const OwedLists& owed) {
  // The header counts all three parts: 2 owed at the head, 5 in the list and 1 at the tail give 8.
  w.array(owed.head.size() + list.size() + owed.tail.size());
  for (const store::Bytes& element : owed.head) w.bytes(element.view());
  for (const auto& element : list) w.bytes(element.view());
  for (const store::Bytes& element : owed.tail) w.bytes(element.view());
}

// Opens a (key, entry) pair and leaves two things owed by the caller, in this order: the value,
// which completes the one-entry map, then the time to live or nil, which completes the entry's
// array.
void entry_head(Writer& w, std::string_view key, std::size_t variant) {
  w.array(2);
  w.bytes(key);
  w.array(2);
  w.variant_map();
  w.str(kVariantNames[variant]);
}

}  // namespace

tl::expected<std::string, PersistError> encode_store(const PersistableStore& store) {
  Writer w;
  w.array(2);
  w.array(store.entries.size());
  for (const auto& [key, entry] : store.entries) {
    entry_head(w, key, entry.data.index());
    std::visit([&w](const auto& value) { write_value(w, value); }, entry.data);
    w.optional_uint(entry.ttl_remaining_ms);
  }
  write_scripts(w, store.scripts);
  return finish(w).map([](const FileBuffer& bytes) { return std::string(bytes.view()); });
}

KeptEntry kept_in_snapshot(const store::KeySpace& keys, const store::Entry& entry,
                           store::Instant taken_at) {
  // Expiry is tested before the subtraction below, whose result is cast to unsigned and must not
  // be negative.
  if (keys.is_expired(entry)) return {};
  KeptEntry kept{true, std::nullopt};
  if (entry.expires_at.is_set()) {
    // Rounds down to whole milliseconds: 1500.7 ms left is kept as 1500, and less than one
    // millisecond as 0.
    kept.ttl_remaining_ms = static_cast<std::uint64_t>(
        std::chrono::floor<std::chrono::milliseconds>(entry.expires_at.instant() - taken_at)
            .count());
  }
  return kept;
}

tl::expected<FileBuffer, PersistError> encode_live_store(const store::KeySpace& keys,
                                                         const store::ScriptCache& scripts,
                                                         std::span<const OwedElement> owed) {
  // The map's keys are views into the elements of `owed`, which must stay in place until the last
  // loop is done.
  std::unordered_map<std::string_view, OwedLists> owed_by_key;
  for (const OwedElement& element : owed) {
    OwedLists& lists = owed_by_key[element.key.view()];
    (element.end == store::ListEnd::Left ? lists.head : lists.tail).push_back(element.element);
  }
  // One instant serves all entries, so their remaining times are measured from the same moment.
  const store::Instant taken_at = keys.now();
  Writer w;
  w.array(2);
  // The entry count is unknown until expired keys have been passed over, so the header is filled
  // in after both loops.
  const std::size_t entries_head = w.array_placeholder();
  std::size_t written = 0;
  for (const auto& [key, entry] : keys.map()) {
    const KeptEntry kept = kept_in_snapshot(keys, entry, taken_at);
    // An expired key is left before the lookup below. What it is owed therefore stays in
    // owed_by_key and is written as a new list by the second loop.
    if (!kept.live) continue;
    entry_head(w, key, variant_index(entry.value.kind()));
    const auto lists = owed_by_key.empty() ? owed_by_key.end() : owed_by_key.find(key.view());
    if (lists == owed_by_key.end()) {
      write_live_value(w, entry.value);
    } else {
      if (entry.value.kind() == store::ValueKind::List) {
        write_list_with(w, *entry.value.as_list(), lists->second);
      } else {
        write_live_value(w, entry.value);
      }
      // Erased for a key of another kind too. Otherwise the second loop would write the same key
      // again as a list.
      owed_by_key.erase(lists);
    }
    w.optional_uint(kept.ttl_remaining_ms);
    ++written;
  }
  // What is left belongs to keys that are missing or expired. Each becomes a list of its owed
  // elements alone, with nil for the time to live, and counts towards the header.
  for (const auto& [key, lists] : owed_by_key) {
    entry_head(w, key, variant_index(store::ValueKind::List));
    write_list_with(w, store::ListValue(), lists);
    w.nil();
    ++written;
  }
  w.fill_placeholder(entries_head, written);
  write_scripts(w, scripts);
  return finish(w);
}

}  // namespace halyard::persist
