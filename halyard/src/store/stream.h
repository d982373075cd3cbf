// Streams: StreamId and its text form, the StreamValue record (the log of entries, the
// consumer groups that read it, the last generated id) and the records the stream operations
// hand out. The operations themselves are members of Store (store.h): the log's in stream.cc,
// the consumer groups' in stream_groups.cc, the claims in stream_claims.cc.
//
// Invariants of a StreamValue: `last_id` only grows, and only through XADD; removing entries
// (XDEL, XTRIM) touches neither `last_id` nor the groups, so a pending entry may name an id
// that is no longer in the log. Every id XADD makes lies above `last_id` and above every entry:
// a data file may hold a `last_id` below its stream's last entry, and it loads unchanged, so
// XADD measures new ids against the greater of the two (stream_top_id).
//
// Threading: plain values, guarded by the key map's lock like every value.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/btree_map.h"
#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/stream_fields.h"
#include "halyard/src/store/wake_rule.h"

namespace halyard::store {

class ValueData;

struct StreamId {
  std::uint64_t ms = 0;
  std::uint64_t seq = 0;

  static constexpr StreamId max() {
    return {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()};
  }
  // "ms-seq", both in decimal without padding.
  std::string to_text() const;

  friend constexpr auto operator<=>(const StreamId&, const StreamId&) = default;
  template <typename H>
  friend H AbslHashValue(H state, const StreamId& id) {
    return H::combine(std::move(state), id.ms, id.seq);
  }
};

// Exactly two pieces split at "-", each an optional single "+" and one or more ASCII digits
// within 64 bits (leading zeros allowed); anything else gives none. No part is filled in.
std::optional<StreamId> parse_stream_id(std::string_view text);

struct PendingEntry {
  std::uint64_t delivery_count = 1;
  Instant delivered_at;
};

struct Consumer {
  absl::flat_hash_map<StreamId, PendingEntry> pending;
};

struct ConsumerGroup {
  absl::flat_hash_map<Bytes, Consumer, BytesHash, BytesEqual> consumers{0, BytesHash::fresh()};
  // The next delivery of new entries starts above this id.
  StreamId last_delivered_id;
};

struct StreamValue {
  absl::flat_hash_map<Bytes, ConsumerGroup, BytesHash, BytesEqual> groups{0, BytesHash::fresh()};
  // Each entry's fields in a table of its own (stream_fields.h).
  absl::btree_map<StreamId, EntryFields> entries;
  // The largest id ever added; 0-0 in a new stream.
  StreamId last_id;
};

// An entry as the store hands it out: its id and a copy of its fields.
struct StreamEntry {
  StreamId id;
  StreamFields fields;
};

// The entries a read found in one stream, under a copy of the stream's key.
using StreamReadResult = std::vector<std::pair<Bytes, std::vector<StreamEntry>>>;

struct StreamInfo {
  std::uint64_t length = 0;
  StreamId last_generated_id;
  std::uint64_t group_count = 0;
  // Absent in a stream without entries.
  std::optional<StreamEntry> first_entry;
  std::optional<StreamEntry> last_entry;
};

struct PendingSummary {
  std::optional<StreamId> min_id;  // both absent when nothing is pending
  std::optional<StreamId> max_id;
  std::uint64_t total = 0;
  // Consumers with at least one pending entry, in the group's map order.
  std::vector<std::pair<Bytes, std::uint64_t>> consumer_counts;
};

struct PendingDetail {
  StreamId id;
  Bytes consumer;
  // Elapsed whole milliseconds. A difference of two 64-bit nanosecond readings, so it always
  // fits 64 bits.
  std::uint64_t idle_ms = 0;
  std::uint64_t delivery_count = 0;
};

// A group's or a consumer's report: text key to text value.
using TextMap = absl::flat_hash_map<std::string, std::string>;

// One row of XCLAIM: the fields are absent with justid.
struct ClaimedEntry {
  StreamId id;
  std::optional<StreamFields> fields;
};

struct AutoClaimResult {
  // Where the next scan should start; 0-0 when this scan took every qualifying entry.
  StreamId next_start;
  std::vector<StreamEntry> claimed;
  // Claimed ids whose entry is no longer in the log, ascending.
  std::vector<StreamId> deleted;
};

// The options of XCLAIM beside the ids.
struct ClaimOptions {
  std::uint64_t min_idle_ms = 0;
  // Sets the delivery time to now minus this many milliseconds.
  std::optional<std::uint64_t> idle_ms;
  // Sets the delivery count instead of raising it.
  std::optional<std::uint64_t> retry_count;
  // Claims whatever the idle time, and creates a pending entry for an id pending nowhere.
  bool force = false;
  // Rows carry the id alone.
  bool just_id = false;
};

// The bounds of XTRIM, and of XADD's trimming after the add: the oldest entries go until at
// most `maxlen` remain, then every entry below `minid`. Absent bounds trim nothing.
struct StreamTrim {
  std::optional<std::uint64_t> maxlen;
  std::optional<StreamId> minid;
};

// The wall clock as whole milliseconds since the Unix epoch (0 before it), which automatic
// XADD ids are made from. Tests inject one they set by hand.
using WallClockMs = std::function<std::uint64_t()>;
WallClockMs system_clock_ms();

// Elapsed whole milliseconds from `then` to `now`, zero when `then` lies after `now`.
std::uint64_t elapsed_ms(Instant then, Instant now);
// `now` minus the milliseconds, or the earliest instant when that lies before it.
Instant saturating_before(Instant now, std::uint64_t ms);

// The id that every new entry must lie above: the greater of `last_id` and the last entry's id.
StreamId stream_top_id(const StreamValue& stream);

// The rules of XADD and XTRIM on a stream already in hand, for callers that hold the key
// space's write lock themselves (script commands); the Store operations use the same.
// Appends under the explicit id, which must lie above stream_top_id, or under the next
// automatic id after it at `clock_ms`; then trims as `trim` says. A refused id changes
// nothing. Fires no signal. `stream` is a Stream value: one that the entry takes to
// kSlabElements entries gets its slabs first (value.h), and the entry's table and strings are made
// in them.
StoreResult<StreamId> append_stream_entry(ValueData& stream, const StreamFields& fields,
                                          std::optional<StreamId> id, std::uint64_t clock_ms,
                                          const StreamTrim& trim = {});
inline constexpr WakeRule kAppendWakes{WakeTarget::kStream, WakeWhen::kSucceeded};
// The number of entries removed.
std::uint64_t trim_stream(StreamValue& stream, const StreamTrim& trim);

// The rules of the other stream operations on a stream (or group) already in hand, shared in
// the same way. Copies of entries are made only for what is handed out.
//
// XDEL: removes the entries under the ids; the number that were there.
std::uint64_t delete_stream_entries(StreamValue& stream, std::span<const StreamId> ids);
// XRANGE: the entries from `start` to `end`, both included, ascending, at most `count`; none
// when `start` lies above `end`.
std::vector<StreamEntry> stream_range(const StreamValue& stream, StreamId start, StreamId end,
                                      std::optional<std::uint64_t> count);
// The same run walked from `end` down to `start`.
std::vector<StreamEntry> stream_range_reversed(const StreamValue& stream, StreamId start,
                                               StreamId end, std::optional<std::uint64_t> count);
// XREAD: the entries strictly above `after`, ascending, at most `count`.
std::vector<StreamEntry> stream_entries_after(const StreamValue& stream, StreamId after,
                                              std::optional<std::uint64_t> count);
// XACK: ends the pending entries under the ids; the number that were pending.
std::uint64_t acknowledge_pending(ConsumerGroup& group, std::span<const StreamId> ids);
// XCLAIM at the monotonic instant `now`: the rows in the order of the ids that were claimed.
// An id claimed leaves every other consumer of the group, so it is pending once, under the
// claimer.
std::vector<ClaimedEntry> claim_pending(const StreamValue& stream, ConsumerGroup& group,
                                        std::string_view claimer, std::span<const StreamId> ids,
                                        const ClaimOptions& options, Instant now);

}  // namespace halyard::store
