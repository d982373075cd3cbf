// StreamId's text form and parser, the stream clocks, and the operations on a stream's log:
// XADD, XLEN, XDEL, XRANGE, XTRIM, XREAD, the last id and XINFO STREAM. Each takes the key
// space's write lock for its whole run, also those that only read.
#include <algorithm>
#include <charconv>
#include <iterator>

#include "halyard/src/store/number_text.h"
#include "halyard/src/store/store.h"
#include "halyard/src/store/stream_lookup.h"

namespace halyard::store {

namespace {

constexpr char kIdNotAboveTop[] =
    "ERR The ID specified in XADD is equal or smaller than the target stream top item";
constexpr char kIdsExhausted[] =
    "ERR The stream has exhausted the last possible ID, unable to add more items";

// The id after `top` at the wall clock reading; none when top's millisecond has no sequence
// left and the clock has not moved past it.
std::optional<StreamId> next_automatic_id(StreamId top, std::uint64_t clock_ms) {
  // Ids keep rising even when the wall clock stands still or steps back: after 5-3, a reading of 9
  // gives 9-0, while a reading of 5 or 4 gives 5-4.
  if (top.ms < clock_ms) return StreamId{clock_ms, 0};
  if (top.seq == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return StreamId{top.ms, top.seq + 1};
}

StreamEntry copy_of(const std::pair<const StreamId, EntryFields>& entry) {
  return StreamEntry{entry.first, entry.second.to_fields()};
}

// The room that a copied run takes at once; a longer run grows from there.
constexpr std::uint64_t kShortRun = 16;

// Up to `count` entries from `from` on, in order.
template <class Iterator>
std::vector<StreamEntry> copy_run(Iterator from, Iterator to, std::optional<std::uint64_t> count) {
  std::vector<StreamEntry> out;
  if (from == to) return out;
  // The count comes from the caller and may be far larger than the run, so it reserves at most 16
  // places: a count of 3 reserves 3, a count of 1000 reserves 16.
  out.reserve(static_cast<std::size_t>(std::min(count.value_or(kShortRun), kShortRun)));
  // The size is tested before each copy, so a count of 0 gives an empty result; an absent count
  // runs to the end.
  for (; from != to && (!count || out.size() < *count); ++from) out.push_back(copy_of(*from));
  return out;
}

}  // namespace

std::string StreamId::to_text() const { return std::to_string(ms) + "-" + std::to_string(seq); }

// Both halves are required: "5-7" gives 5-7, while a bare "5" is refused rather than read as 5-0.
std::optional<StreamId> parse_stream_id(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> ms = parse_uint64(text.substr(0, dash));
  // A second "-" leaves a piece that parse_uint64 refuses.
  const std::optional<std::uint64_t> seq = parse_uint64(text.substr(dash + 1));
  if (!ms || !seq) return std::nullopt;
  return StreamId{*ms, *seq};
}

WallClockMs system_clock_ms() {
  return [] {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before 1970 reads as 0; casting the negative count directly would give a huge
    // millisecond value, and automatic ids would jump to it.
    return ms < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(ms);
  };
}

std::uint64_t elapsed_ms(Instant then, Instant now) {
  // Without this test the unsigned subtraction below would wrap to an enormous time when `then`
  // lies after `now`.
  if (then >= now) return 0;
  // Both are 64-bit nanosecond counts, so the difference fits 64 unsigned bits.
  const std::uint64_t nanoseconds = static_cast<std::uint64_t>(now.time_since_epoch().count()) -
                                    static_cast<std::uint64_t>(then.time_since_epoch().count());
  // Rounds down: 1,999,999 nanoseconds count as 1 millisecond.
  return nanoseconds / 1000000u;
}

// Gives the instant `ms` milliseconds before `now`, or the earliest instant when that lies out of
// range.
Instant saturating_before(Instant now, std::uint64_t ms) {
  using Ticks = Instant::duration::rep;
  const Ticks start = now.time_since_epoch().count();
  // Room down to the earliest instant, in nanoseconds; exact in modular unsigned arithmetic.
  const std::uint64_t room = static_cast<std::uint64_t>(start) -
                             static_cast<std::uint64_t>(std::numeric_limits<Ticks>::min());
  // Divides the room instead of multiplying `ms`, which could overflow. With 2,500,000 nanoseconds
  // of room, 2 milliseconds still fit and 3 give the earliest instant. Past this test the product
  // below cannot overflow.
  if (ms > room / 1000000u) return Instant::min();
  return Instant(
      Instant::duration(static_cast<Ticks>(static_cast<std::uint64_t>(start) - ms * 1000000u)));
}

// Has three outcomes: an error for a live key of another kind, a null pointer for a missing key,
// else the stream. Callers must test for the error before they read the pointer. It points into
// the key space, so use it only while the lock is held.
StoreResult<StreamValue*> live_stream(KeySpace& data, std::string_view key) {
  return data.find_live_of_kind(key, ValueKind::Stream).map([](Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_stream();
  });
}

// A missing key and a missing group give the same NoGroup error, but a key of another kind keeps
// its own error. On success both pointers are non-null.
StoreResult<StreamAndGroup> live_group(KeySpace& data, std::string_view key,
                                       std::string_view group) {
  StoreResult<StreamValue*> stream = live_stream(data, key);
  if (!stream) return tl::unexpected(stream.error());
  if (*stream != nullptr) {
    const auto it = (*stream)->groups.find(group);
    if (it != (*stream)->groups.end()) return StreamAndGroup{*stream, &it->second};
  }
  return tl::unexpected(StoreError::no_group(key, group));
}

std::optional<StreamEntry> copy_entry(const StreamValue& stream, StreamId id) {
  const auto it = stream.entries.find(id);
  if (it == stream.entries.end()) return std::nullopt;
  return copy_of(*it);
}

// The id that a new entry must exceed. last_id counts even when its entry is gone: if 5-2 was
// deleted and 5-1 is the newest left, the top is still 5-2, so 5-2 is not handed out again.
StreamId stream_top_id(const StreamValue& stream) {
  if (stream.entries.empty()) return stream.last_id;
  return std::max(stream.last_id, stream.entries.rbegin()->first);
}

// Settles the id first, then inserts, then trims. REQUIRES: the value holds a stream, since
// as_stream() is dereferenced without a test. Both refusals return before the stream is changed.
StoreResult<StreamId> append_stream_entry(ValueData& value, const StreamFields& fields,
                                          std::optional<StreamId> id, std::uint64_t clock_ms,
                                          const StreamTrim& trim) {
  const StreamId top = stream_top_id(*value.as_stream());
  if (id) {
    if (*id <= top) return tl::unexpected(StoreError::custom(kIdNotAboveTop));
  } else {
    id = next_automatic_id(top, clock_ms);
    if (!id) return tl::unexpected(StoreError::custom(kIdsExhausted));
  }
  // Only once the entry is sure to go in, so that a refused one moves no strings.
  value.give_slabs_when_large(value.as_stream()->entries.size(), 1);
  // Fetched only after the slabs call, so no reference to the stream is held across it.
  StreamValue& stream = *value.as_stream();
  // The id lies above every entry present, so the end is the right hint and spares a search.
  stream.entries.emplace_hint(stream.entries.end(), *id, EntryFields(fields, value.slabs()));
  stream.last_id = *id;
  // Trimming comes last and counts the new entry: a maxlen of 0 removes it too, yet its id is
  // still returned and stays in last_id.
  trim_stream(stream, trim);
  return *id;
}

// The two bounds apply one after the other. With entries 1-0 to 5-0, maxlen 3 leaves 3-0 to 5-0,
// then minid 4-0 removes 3-0 as well, and the result is 3. last_id is left alone.
std::uint64_t trim_stream(StreamValue& stream, const StreamTrim& trim) {
  auto& entries = stream.entries;
  const std::uint64_t before = entries.size();
  // The size test also keeps the unsigned subtraction below from wrapping when the stream is
  // already short enough.
  if (trim.maxlen && entries.size() > *trim.maxlen) {
    entries.erase(
        entries.begin(),
        std::next(entries.begin(), static_cast<std::ptrdiff_t>(entries.size() - *trim.maxlen)));
  }
  if (trim.minid) entries.erase(entries.begin(), entries.lower_bound(*trim.minid));
  return before - entries.size();
}

// Leaves last_id untouched, so deleting the newest entry does not free its id for a later append.
std::uint64_t delete_stream_entries(StreamValue& stream, std::span<const StreamId> ids) {
  std::uint64_t removed = 0;
  for (const StreamId id : ids) removed += stream.entries.erase(id);
  return removed;
}

std::vector<StreamEntry> stream_range(const StreamValue& stream, StreamId start, StreamId end,
                                      std::optional<std::uint64_t> count) {
  // Needed for more than speed: with entries 1-0 to 5-0, start 4-0 and end 2-0, the run would
  // begin at 4-0 and stop at 3-0, which lies behind it, so the loop would walk off the map.
  if (start > end) return {};
  return copy_run(stream.entries.lower_bound(start), stream.entries.upper_bound(end), count);
}

// `start` is still the lower bound and `end` the upper; only the order of the output turns.
// Entries 1-0 to 4-0 with start 2-0 and end 3-0 give 3-0, then 2-0, so a count keeps the newest.
std::vector<StreamEntry> stream_range_reversed(const StreamValue& stream, StreamId start,
                                               StreamId end, std::optional<std::uint64_t> count) {
  if (start > end) return {};
  // A reverse iterator reads the element before its base, so the one made from upper_bound(end)
  // starts at the last entry not above `end`.
  return copy_run(std::make_reverse_iterator(stream.entries.upper_bound(end)),
                  std::make_reverse_iterator(stream.entries.lower_bound(start)), count);
}

std::vector<StreamEntry> stream_entries_after(const StreamValue& stream, StreamId after,
                                              std::optional<std::uint64_t> count) {
  // upper_bound leaves out `after` itself, so a reader can pass the last id it saw without getting
  // that entry again.
  return copy_run(stream.entries.upper_bound(after), stream.entries.end(), count);
}

StoreResult<StreamId> Store::xadd(std::string_view key, StreamFields fields,
                                  std::optional<StreamId> id, const StreamTrim& trim) {
  std::unique_lock lock(data_mutex_);
  StoreResult<Entry*> entry = data_.find_or_create(key, ValueKind::Stream, &Entry::new_stream);
  if (!entry) return tl::unexpected(entry.error());
  // The clock is read under the lock, and also when an explicit id makes the reading unnecessary.
  StoreResult<StreamId> added =
      append_stream_entry((*entry)->value, std::move(fields), id, wall_clock_ms_(), trim);
  // This releases the lock, so `entry` must not be used below; `added` is a local result and may
  // be.
  wake_after_unlock(lock, kAppendWakes, added);
  return added;
}

StoreResult<std::uint64_t> Store::xlen(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return live_stream(data_, key).map([](StreamValue* stream) -> std::uint64_t {
    return stream == nullptr ? 0 : stream->entries.size();
  });
}

StoreResult<std::uint64_t> Store::xdel(std::string_view key, std::span<const StreamId> ids) {
  std::unique_lock lock(data_mutex_);
  return live_stream(data_, key).map([&](StreamValue* stream) -> std::uint64_t {
    return stream == nullptr ? 0 : delete_stream_entries(*stream, ids);
  });
}

StoreResult<std::vector<StreamEntry>> Store::xrange(std::string_view key, StreamId start,
                                                    StreamId end,
                                                    std::optional<std::uint64_t> count) {
  std::unique_lock lock(data_mutex_);
  return live_stream(data_, key).map([&](StreamValue* stream) {
    if (stream == nullptr) return std::vector<StreamEntry>();
    return stream_range(*stream, start, end, count);
  });
}

StoreResult<std::uint64_t> Store::xtrim(std::string_view key, const StreamTrim& trim) {
  std::unique_lock lock(data_mutex_);
  return live_stream(data_, key).map([&](StreamValue* stream) -> std::uint64_t {
    return stream == nullptr ? 0 : trim_stream(*stream, trim);
  });
}

StoreResult<StreamReadResult> Store::xread(std::span<const Bytes> keys,
                                           std::span<const StreamId> ids,
                                           std::optional<std::uint64_t> count) {
  std::unique_lock lock(data_mutex_);
  StreamReadResult result;
  // Keys and ids pair up by position; when one list is longer, its surplus is ignored.
  const std::size_t pairs = std::min(keys.size(), ids.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    StoreResult<StreamValue*> stream = live_stream(data_, keys[i]);
    // Drops what earlier keys have already yielded: the caller gets either the full result or the
    // error.
    if (!stream) return tl::unexpected(stream.error());
    if (*stream == nullptr) continue;
    std::vector<StreamEntry> read = stream_entries_after(**stream, ids[i], count);
    if (!read.empty()) result.emplace_back(keys[i], std::move(read));
  }
  return result;
}

std::optional<StreamId> Store::stream_last_id(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  StoreResult<StreamValue*> stream = live_stream(data_, key);
  if (!stream || *stream == nullptr) return std::nullopt;
  // Gives last_id rather than the newest entry's id, so the answer holds even after that entry was
  // trimmed or deleted.
  return (*stream)->last_id;
}

StoreResult<std::optional<StreamInfo>> Store::xinfo_stream(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return live_stream(data_, key).map([](StreamValue* stream) -> std::optional<StreamInfo> {
    if (stream == nullptr) return std::nullopt;
    StreamInfo info;
    info.length = stream->entries.size();
    info.last_generated_id = stream->last_id;
    info.group_count = stream->groups.size();
    // An empty stream has no first or last element to dereference, so both fields keep their
    // initial state. With a single entry both hold a copy of it.
    if (!stream->entries.empty()) {
      info.first_entry = copy_of(*stream->entries.begin());
      info.last_entry = copy_of(*stream->entries.rbegin());
    }
    return info;
  });
}

}  // namespace halyard::store
