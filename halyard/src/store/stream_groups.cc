// Consumer groups: XGROUP CREATE and DESTROY, XREADGROUP, XACK, both forms of XPENDING and the
// XINFO GROUPS and XINFO CONSUMERS reports. Each takes the key space's write lock for its whole
// run and reads the monotonic clock inside it.
//
// A group keeps no list of its own: its pending entries are the union of its consumers'
// `pending` maps, and a search for an id takes the first consumer, in map order, that holds it.
#include <algorithm>

#include "halyard/src/store/store.h"
#include "halyard/src/store/stream_lookup.h"
#include "halyard/src/store/utf8.h"

namespace halyard::store {

namespace {

// Delivers the entries above the group's last delivered id to the consumer, each pending
// from now with count 1 and under this consumer alone (a forced claim may have made one of
// them pending elsewhere before its delivery); nothing, and no new consumer, when there is
// none.
std::vector<StreamEntry> deliver_new(StreamValue& stream, ConsumerGroup& group,
                                     std::string_view consumer_name,
                                     std::optional<std::uint64_t> count, const KeySpace& data) {
  std::vector<StreamEntry> delivered;
  // upper_bound starts strictly above the last delivered id, so with the group at 1-0 and entries
  // 1-0, 2-0 and 3-0, a count of 1 delivers 2-0 and the next call starts at 3-0.
  auto it = stream.entries.upper_bound(group.last_delivered_id);
  // This return must stay ahead of try_emplace, or a read that delivers nothing would still add
  // the consumer to the group.
  if (it == stream.entries.end() || count == std::uint64_t{0}) return delivered;
  auto [slot, created] = group.consumers.try_emplace(consumer_name);
  Consumer& consumer = slot->second;
  for (; it != stream.entries.end() && (!count || delivered.size() < *count); ++it) {
    group.last_delivered_id = it->first;
    // Clears the id from this consumer too, so the insert below starts a new record. Only
    // `pending` maps are changed, never the consumer map, so the `consumer` reference stays good
    // through the loop.
    release_pending(group, it->first);
    consumer.pending.insert_or_assign(it->first, PendingEntry{1, data.now()});
    delivered.push_back(StreamEntry{it->first, it->second.to_fields()});
  }
  return delivered;
}

// The consumer's own pending entries from `start` on, ascending, at most `count`; ids whose
// entry left the log are skipped. Changes nothing.
std::vector<StreamEntry> reread_pending(const StreamValue& stream, const ConsumerGroup& group,
                                        std::string_view consumer_name, StreamId start,
                                        std::optional<std::uint64_t> count) {
  std::vector<StreamEntry> read;
  const auto consumer = group.consumers.find(consumer_name);
  // A consumer the group has not seen reads as one with nothing pending; it is not created here.
  if (consumer == group.consumers.end()) return read;
  std::vector<StreamId> ids;
  for (const auto& [id, pending] : consumer->second.pending) {
    if (id >= start) ids.push_back(id);
  }
  // The sort has to come before the cut, so that a limited read keeps the lowest ids whatever
  // order the pending map has.
  std::sort(ids.begin(), ids.end());
  // The cut comes before the log lookup, so an id whose entry is gone still takes up a place: with
  // 1-0, 2-0 and 3-0 pending, 1-0 gone from the log and a count of 2, only 2-0 is returned.
  if (count && ids.size() > *count) ids.resize(static_cast<std::size_t>(*count));
  for (const StreamId id : ids) {
    if (std::optional<StreamEntry> entry = copy_entry(stream, id))
      read.push_back(std::move(*entry));
  }
  return read;
}

// Text that does not parse gives the same start as "0", so the re-read covers the consumer's whole
// pending map instead of failing.
StreamId reread_start(const std::string& text) {
  if (text == "0" || text == "0-0") return StreamId{};
  return parse_stream_id(text).value_or(StreamId{});
}

// Adds up map sizes without comparing ids, so the sum is the number of distinct pending ids only
// while no id is held by two consumers.
std::uint64_t pending_count(const ConsumerGroup& group) {
  std::uint64_t total = 0;
  for (const auto& [name, consumer] : group.consumers) total += consumer.pending.size();
  return total;
}

}  // namespace

// Visits every consumer without stopping at the first hit, so no second holder can be left. A
// consumer whose last id goes stays in the group with an empty map.
void release_pending(ConsumerGroup& group, StreamId id) {
  for (auto& [name, consumer] : group.consumers) consumer.pending.erase(id);
}

// Returns how many ids were really removed: with only 1-0 pending, the ids 1-0, 1-0 and 5-0 give
// 1, as the repeat and the unknown id find nothing.
std::uint64_t acknowledge_pending(ConsumerGroup& group, std::span<const StreamId> ids) {
  std::uint64_t acknowledged = 0;
  for (const StreamId id : ids) {
    for (auto& [name, consumer] : group.consumers) {
      if (consumer.pending.erase(id) > 0) {
        ++acknowledged;
        break;
      }
    }
  }
  return acknowledged;
}

StoreResult<void> Store::xgroup_create(std::string_view key, std::string_view group, StreamId start,
                                       bool mkstream) {
  std::unique_lock lock(data_mutex_);
  StoreResult<StreamValue*> found = live_stream(data_, key);
  if (!found) return tl::unexpected(found.error());
  StreamValue* stream = *found;
  if (stream == nullptr) {
    // Null means a missing key only; a key of another kind has already returned its error above,
    // so the put below cannot replace such a value.
    if (!mkstream) return tl::unexpected(StoreError::group_needs_key());
    stream = data_.put(key, Entry::new_stream()).value.as_stream();
  }
  if (stream->groups.contains(group)) return tl::unexpected(StoreError::busy_group());
  ConsumerGroup made;
  // StreamId::max() is the marker for "from the stream's end": the group starts at the last id as
  // it is now, and only entries above it count as new. Any other start is taken as given, whether
  // or not an entry has that id.
  made.last_delivered_id = start == StreamId::max() ? stream->last_id : start;
  stream->groups.emplace(Bytes(group), std::move(made));
  return {};
}

// A missing key or group answers false, not an error. The group's consumers and their pending
// entries go with it, while the stream and its log stay.
StoreResult<bool> Store::xgroup_destroy(std::string_view key, std::string_view group) {
  std::unique_lock lock(data_mutex_);
  return live_stream(data_, key).map([&](StreamValue* stream) {
    return stream != nullptr && stream->groups.erase(group) > 0;
  });
}

StoreResult<StreamReadResult> Store::xreadgroup(std::string_view group, std::string_view consumer,
                                                std::span<const Bytes> keys,
                                                std::span<const std::string> id_texts,
                                                std::optional<std::uint64_t> count) {
  std::unique_lock lock(data_mutex_);
  StreamReadResult result;
  // Keys and ids are matched by position; whatever the longer list has beyond the shorter is
  // ignored.
  const std::size_t pairs = std::min(keys.size(), id_texts.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    StoreResult<StreamAndGroup> found = live_group(data_, keys[i], group);
    if (!found) return tl::unexpected(found.error());
    // Only ">" moves the group on and records deliveries; any other id text re-reads what this
    // consumer already holds.
    std::vector<StreamEntry> read =
        id_texts[i] == ">" ? deliver_new(*found->stream, *found->group, consumer, count, data_)
                           : reread_pending(*found->stream, *found->group, consumer,
                                            reread_start(id_texts[i]), count);
    // A key with nothing to read is left out, so an empty result means that no key had entries.
    if (!read.empty()) result.emplace_back(keys[i], std::move(read));
  }
  return result;
}

StoreResult<std::uint64_t> Store::xack(std::string_view key, std::string_view group,
                                       std::span<const StreamId> ids) {
  std::unique_lock lock(data_mutex_);
  StoreResult<StreamAndGroup> found = live_group(data_, key, group);
  if (!found) {
    // A missing key or group has nothing to acknowledge and counts as 0; other errors, such as a
    // key of the wrong kind, still reach the caller.
    if (found.error().kind() == StoreError::Kind::NoGroup) return 0;
    return tl::unexpected(found.error());
  }
  return acknowledge_pending(*found->group, ids);
}

StoreResult<PendingSummary> Store::xpending(std::string_view key, std::string_view group) {
  std::unique_lock lock(data_mutex_);
  return live_group(data_, key, group).map([](StreamAndGroup found) {
    PendingSummary summary;
    for (const auto& [name, consumer] : found.group->consumers) {
      // Consumers stay in the group after their last acknowledgement, so the empty ones are
      // skipped to list only those that hold something.
      if (consumer.pending.empty()) continue;
      summary.consumer_counts.emplace_back(name, consumer.pending.size());
      summary.total += consumer.pending.size();
      for (const auto& [id, pending] : consumer.pending) {
        // The bounds run across all consumers: with 1-0 and 4-0 under one and 2-0 under another,
        // the total is 3, the lowest 1-0 and the highest 4-0. Both stay unset when nothing is
        // pending.
        if (!summary.min_id || id < *summary.min_id) summary.min_id = id;
        if (!summary.max_id || id > *summary.max_id) summary.max_id = id;
      }
    }
    return summary;
  });
}

StoreResult<std::vector<PendingDetail>> Store::xpending_range(
    std::string_view key, std::string_view group, StreamId start, StreamId end, std::uint64_t count,
    std::optional<std::string_view> consumer_name, std::optional<std::uint64_t> min_idle_ms) {
  std::unique_lock lock(data_mutex_);
  return live_group(data_, key, group).map([&](StreamAndGroup found) {
    // One clock reading serves all rows, so their idle times can be compared with each other.
    const Instant now = data_.now();
    std::vector<PendingDetail> rows;
    auto gather = [&](const Bytes& name, const Consumer& consumer) {
      for (const auto& [id, pending] : consumer.pending) {
        // Both ends of the range are inclusive, and an entry idle for exactly `min_idle_ms` passes
        // the check below.
        if (id < start || id > end) continue;
        const std::uint64_t idle = elapsed_ms(pending.delivered_at, now);
        if (min_idle_ms && idle < *min_idle_ms) continue;
        rows.push_back(PendingDetail{id, name, idle, pending.delivery_count});
      }
    };
    if (consumer_name) {
      const auto it = found.group->consumers.find(*consumer_name);
      // An unknown consumer gives no rows, not an error.
      if (it != found.group->consumers.end()) gather(it->first, it->second);
    } else {
      for (const auto& [name, consumer] : found.group->consumers) gather(name, consumer);
    }
    std::sort(rows.begin(), rows.end(),
              [](const PendingDetail& a, const PendingDetail& b) { return a.id < b.id; });
    // Cut only after rows of all consumers are merged and sorted: with 1-0 and 5-0 under one, 3-0
    // under another and a count of 2, the rows are 1-0 and 3-0.
    if (rows.size() > count) rows.resize(static_cast<std::size_t>(count));
    return rows;
  });
}

StoreResult<std::vector<TextMap>> Store::xinfo_groups(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return live_stream(data_, key).map([](StreamValue* stream) {
    std::vector<TextMap> reports;
    // A missing key gives an empty report, not an error.
    if (stream == nullptr) return reports;
    for (const auto& [name, group] : stream->groups) {
      reports.push_back(TextMap{
          {"name", decode_utf8_lossy(name)},
          {"consumers", std::to_string(group.consumers.size())},
          {"pending", std::to_string(pending_count(group))},
          {"last-delivered-id", group.last_delivered_id.to_text()},
      });
    }
    return reports;
  });
}

StoreResult<std::vector<TextMap>> Store::xinfo_consumers(std::string_view key,
                                                         std::string_view group) {
  std::unique_lock lock(data_mutex_);
  return live_group(data_, key, group).map([&](StreamAndGroup found) {
    const Instant now = data_.now();
    std::vector<TextMap> reports;
    for (const auto& [name, consumer] : found.group->consumers) {
      std::optional<std::uint64_t> idle;
      for (const auto& [id, pending] : consumer.pending) {
        const std::uint64_t elapsed = elapsed_ms(pending.delivered_at, now);
        // Keeps the smallest time, that of the latest delivery still pending: entries delivered
        // 900 ms and 200 ms ago give 200. A consumer with nothing pending reports 0.
        if (!idle || elapsed < *idle) idle = elapsed;
      }
      reports.push_back(TextMap{
          {"name", decode_utf8_lossy(name)},
          {"pending", std::to_string(consumer.pending.size())},
          {"idle", std::to_string(idle.value_or(0))},
      });
    }
    return reports;
  });
}

}  // namespace halyard::store
