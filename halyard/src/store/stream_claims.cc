// Claiming pending entries: XCLAIM and XAUTOCLAIM move a group's pending entries to the
// claiming consumer. Both hold the key space's write lock for the whole call and read the
// monotonic clock inside it. The claimer comes into being with its first claimed entry; a call
// that claims nothing leaves the group as it was. A claimed id leaves every other consumer of
// the group, so it ends up pending under the claimer alone.
#include <algorithm>

#include "halyard/src/store/store.h"
#include "halyard/src/store/stream_lookup.h"

namespace halyard::store {

namespace {

// The pending entry of the first consumer, in map order, that holds the id; null when none does.
const PendingEntry* pending_entry_of(const ConsumerGroup& group, StreamId id) {
  for (const auto& [name, consumer] : group.consumers) {
    const auto it = consumer.pending.find(id);
    if (it != consumer.pending.end()) return &it->second;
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

// The held entry with its new count and delivery time, when it qualifies.
std::optional<PendingEntry> claimed_entry(PendingEntry held, const ClaimOptions& options,
                                          Instant now) {
  if (!options.force && elapsed_ms(held.delivered_at, now) < options.min_idle_ms) {
    return std::nullopt;
  }
  if (options.idle_ms) held.delivered_at = saturating_before(now, *options.idle_ms);
  held.delivery_count = options.retry_count.value_or(raised(held.delivery_count));
  return held;
}

struct Candidate {
  StreamId id;
  std::uint64_t delivery_count;
};

}  // namespace

std::vector<ClaimedEntry> claim_pending(const StreamValue& stream, ConsumerGroup& group,
                                        std::string_view claimer, std::span<const StreamId> ids,
                                        const ClaimOptions& options, Instant now) {
  std::vector<ClaimedEntry> rows;
  for (const StreamId id : ids) {
    const PendingEntry* held = pending_entry_of(group, id);
    std::optional<PendingEntry> moved = held != nullptr ? claimed_entry(*held, options, now)
                                                        : forced_entry(stream, id, options, now);
    if (!moved) continue;
    release_pending(group, id);
    // Looked up after the release: creating the claimer may move the group's consumers.
    claimer_of(group, claimer).pending.insert_or_assign(id, *moved);
    if (options.just_id) {
      rows.push_back(ClaimedEntry{id, std::nullopt});
    } else if (std::optional<StreamEntry> entry = copy_entry(stream, id)) {
      rows.push_back(ClaimedEntry{id, std::move(entry->fields)});
    }
  }
  return rows;
}

StoreResult<std::vector<ClaimedEntry>> Store::xclaim(std::string_view key, std::string_view group,
                                                     std::string_view claimer,
                                                     std::span<const StreamId> ids,
                                                     const ClaimOptions& options) {
  std::unique_lock lock(data_mutex_);
  return live_group(data_, key, group).map([&](StreamAndGroup found) {
    return claim_pending(*found.stream, *found.group, claimer, ids, options, data_.now());
  });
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

  std::vector<Candidate> candidates;
  for (const auto& [name, consumer] : claiming.consumers) {
    for (const auto& [id, pending] : consumer.pending) {
      if (id >= start && elapsed_ms(pending.delivered_at, now) >= min_idle_ms) {
        candidates.push_back(Candidate{id, pending.delivery_count});
      }
    }
  }
  // Stable, so that an id held by two consumers (as a data file may have it) is claimed once,
  // with the count of the first consumer in map order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.id < b.id; });
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const Candidate& a, const Candidate& b) { return a.id == b.id; }),
                   candidates.end());

  AutoClaimResult result;
  if (count && candidates.size() > *count) {
    result.next_start = candidates[static_cast<std::size_t>(*count)].id;
    candidates.resize(static_cast<std::size_t>(*count));
  }
  if (candidates.empty()) return result;
  Consumer& claiming_consumer = claimer_of(claiming, claimer);
  for (const Candidate& candidate : candidates) {
    release_pending(claiming, candidate.id);
    if (std::optional<StreamEntry> entry = copy_entry(stream, candidate.id)) {
      result.claimed.push_back(std::move(*entry));
    } else {
      result.deleted.push_back(candidate.id);
    }
    claiming_consumer.pending.insert_or_assign(
        candidate.id, PendingEntry{raised(candidate.delivery_count), data_.now()});
  }
  return result;
}

}  // namespace halyard::store
