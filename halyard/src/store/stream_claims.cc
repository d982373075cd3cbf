// Claiming pending entries: XCLAIM and XAUTOCLAIM move a group's pending entries to the
// claiming consumer. Both hold the key space's write lock for the whole call and read the
// monotonic clock inside it. The claimer comes into being with its first claimed entry; a call
// that claims nothing leaves the group as it was.
#include <algorithm>

#include "halyard/src/store/store.h"
#include "halyard/src/store/stream_lookup.h"

namespace halyard::store {

namespace {

// The first consumer, in map order, whose pending map holds the id; null when none does.
Consumer* owner_of(ConsumerGroup& group, StreamId id) {
  for (auto& [name, consumer] : group.consumers) {
    if (consumer.pending.contains(id)) return &consumer;
  }
  return nullptr;
}

// A claim raises the count by one; a count already at the limit (set through retrycount) stays.
std::uint64_t raised(std::uint64_t delivery_count) {
  return delivery_count == std::numeric_limits<std::uint64_t>::max() ? delivery_count
                                                                     : delivery_count + 1;
}

Consumer& claimer_of(ConsumerGroup& group, std::string_view claimer) {
  return group.consumers.try_emplace(claimer).first->second;
}

// Where an entry pending nowhere comes from: only force makes one, and only for an id that the
// log holds.
std::optional<PendingEntry> forced_entry(const StreamValue& stream, StreamId id,
                                         const ClaimOptions& options, Instant now) {
  if (!options.force || !stream.entries.contains(id)) return std::nullopt;
  return PendingEntry{options.retry_count.value_or(1),
                      options.idle_ms ? saturating_before(now, *options.idle_ms) : now};
}

// Takes the entry from its owner when it qualifies, with its new count and delivery time.
std::optional<PendingEntry> taken_entry(Consumer& owner, StreamId id, const ClaimOptions& options,
                                        Instant now) {
  const auto it = owner.pending.find(id);
  PendingEntry entry = it->second;
  if (!options.force && elapsed_ms(entry.delivered_at, now) < options.min_idle_ms) {
    return std::nullopt;
  }
  owner.pending.erase(it);
  if (options.idle_ms) entry.delivered_at = saturating_before(now, *options.idle_ms);
  entry.delivery_count = options.retry_count.value_or(raised(entry.delivery_count));
  return entry;
}

struct Candidate {
  StreamId id;
  Consumer* owner;
  std::uint64_t delivery_count;
};

}  // namespace

StoreResult<std::vector<ClaimedEntry>> Store::xclaim(std::string_view key, std::string_view group,
                                                     std::string_view claimer,
                                                     std::span<const StreamId> ids,
                                                     const ClaimOptions& options) {
  std::unique_lock lock(data_mutex_);
  StoreResult<StreamAndGroup> found = live_group(data_, key, group);
  if (!found) return tl::unexpected(found.error());
  ConsumerGroup& claiming = *found->group;
  const StreamValue& stream = *found->stream;
  const Instant now = data_.now();
  std::vector<ClaimedEntry> rows;
  for (const StreamId id : ids) {
    Consumer* owner = owner_of(claiming, id);
    std::optional<PendingEntry> moved = owner != nullptr ? taken_entry(*owner, id, options, now)
                                                         : forced_entry(stream, id, options, now);
    if (!moved) continue;
    // Looked up after the removal: creating the claimer may move the group's consumers.
    claimer_of(claiming, claimer).pending.insert_or_assign(id, *moved);
    if (options.just_id) {
      rows.push_back(ClaimedEntry{id, std::nullopt});
    } else if (std::optional<StreamEntry> entry = copy_entry(stream, id)) {
      rows.push_back(ClaimedEntry{id, std::move(entry->fields)});
    }
  }
  return rows;
}

StoreResult<AutoClaimResult> Store::xautoclaim(std::string_view key, std::string_view group,
                                               std::string_view claimer, std::uint64_t min_idle_ms,
                                               StreamId start, std::optional<std::uint64_t> count) {
  std::unique_lock lock(data_mutex_);
  StoreResult<StreamAndGroup> found = live_group(data_, key, group);
  if (!found) return tl::unexpected(found.error());
  ConsumerGroup& claiming = *found->group;
  const StreamValue& stream = *found->stream;
  const Instant now = data_.now();

  // The claimer is made before the candidates point into the consumers map, so that no
  // insertion moves them afterwards. A claimer that ends up claiming nothing is taken out again.
  const bool claimer_existed = claiming.consumers.contains(claimer);
  Consumer& claiming_consumer = claimer_of(claiming, claimer);
  std::vector<Candidate> candidates;
  for (auto& [name, consumer] : claiming.consumers) {
    for (const auto& [id, pending] : consumer.pending) {
      if (id >= start && elapsed_ms(pending.delivered_at, now) >= min_idle_ms) {
        candidates.push_back(Candidate{id, &consumer, pending.delivery_count});
      }
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.id < b.id; });

  AutoClaimResult result;
  if (count && candidates.size() > *count) {
    result.next_start = candidates[static_cast<std::size_t>(*count)].id;
    candidates.resize(static_cast<std::size_t>(*count));
  }
  for (const Candidate& candidate : candidates) {
    candidate.owner->pending.erase(candidate.id);
    if (std::optional<StreamEntry> entry = copy_entry(stream, candidate.id)) {
      result.claimed.push_back(std::move(*entry));
    } else {
      result.deleted.push_back(candidate.id);
    }
    claiming_consumer.pending.insert_or_assign(
        candidate.id, PendingEntry{raised(candidate.delivery_count), data_.now()});
  }
  if (candidates.empty() && !claimer_existed) claiming.consumers.erase(claimer);
  return result;
}

}  // namespace halyard::store
