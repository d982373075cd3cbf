// The rules of the sorted-set commands (sorted_set.h) and the Store operations that run them
// under the key space's write lock, reads included, since lazy expiry may remove the key. No
// wake-up signal fires.
#include <iterator>

#include "halyard/src/store/index_range.h"
#include "halyard/src/store/store.h"

namespace halyard::store {

namespace {

// The live sorted set under the key, null when the key is missing; WrongType for another kind.
StoreResult<SortedSetValue*> live_sorted_set(KeySpace& data, std::string_view key) {
  return data.find_live_of_kind(key, ValueKind::SortedSet).map([](Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_sorted_set();
  });
}

// Passes the entries from min to max to take(entry) in index order until it gives false. The
// walk stops at the first score above max (at max, when max is exclusive) or NaN; a NaN bound
// stops it at once.
template <class Take>
void walk_score_range(const SortedSetValue& set, ScoreBound min, ScoreBound max, Take take) {
  const auto end = set.index().end();
  auto it = set.lower_bound(min.value);
  if (min.exclusive) {
    while (it != end && it->score == min.value) ++it;
  }
  for (; it != end; ++it) {
    const bool within = it->score < max.value || (it->score == max.value && !max.exclusive);
    if (!within || !take(*it)) return;
  }
}

// The walk with both ends inclusive, over every entry it reaches.
template <class Visit>
void for_each_in_score_range(const SortedSetValue& set, double min, double max, Visit visit) {
  walk_score_range(set, {min}, {max}, [&](const ScoredMember& entry) {
    visit(entry);
    return true;
  });
}

RangedMember ranged(const ScoredMember& entry, bool withscores) {
  return RangedMember{entry.member, withscores ? std::optional<double>(entry.score) : std::nullopt};
}

// Whether ZADD leaves a present member at `old_score` alone. Every comparison is false when
// a NaN is involved, so a NaN on either side always updates.
bool zadd_skips_update(double old_score, double new_score, const ZaddFlags& flags,
                       EqualScore equal) {
  return flags.nx || (flags.lt && new_score >= old_score) || (flags.gt && new_score <= old_score) ||
         (equal == EqualScore::Keep && new_score == old_score);
}

}  // namespace

StoreResult<std::uint64_t> zadd(KeySpace& data, std::string_view key,
                                std::span<const std::pair<Bytes, double>> pairs, ZaddFlags flags,
                                EqualScore equal) {
  return data.find_or_create(key, ValueKind::SortedSet, &Entry::new_sorted_set)
      .map([&](Entry* entry) {
        entry->value.give_slabs_when_large(entry->value.as_sorted_set()->size(), pairs.size(),
                                           [&] { return total_heap_bytes(pairs); });
        SortedSetValue& set = *entry->value.as_sorted_set();
        ElementSlabs* slabs = entry->value.slabs();
        std::uint64_t added = 0;
        std::uint64_t changed = 0;
        for (const auto& [member, score] : pairs) {
          if (const std::optional<double> old_score = set.score(member)) {
            if (zadd_skips_update(*old_score, score, flags, equal)) continue;
          } else if (flags.xx) {
            continue;
          } else {
            ++added;
          }
          set.insert(member, score, slabs);
          ++changed;
        }
        return flags.ch ? changed : added;
      });
}

StoreResult<std::uint64_t> zrem(KeySpace& data, std::string_view key,
                                std::span<const Bytes> members) {
  return live_sorted_set(data, key).map([&](SortedSetValue* set) -> std::uint64_t {
    if (set == nullptr) return 0;
    std::uint64_t removed = 0;
    for (const Bytes& member : members) removed += set->remove(member) ? 1 : 0;
    return removed;
  });
}

StoreResult<std::vector<RangedMember>> zrange(KeySpace& data, std::string_view key,
                                              std::int64_t start, std::int64_t end,
                                              bool withscores) {
  return live_sorted_set(data, key).map([&](SortedSetValue* set) {
    std::vector<RangedMember> members;
    if (set == nullptr) return members;
    const IndexRange range = index_range(set->size(), start, end);
    if (range.count == 0) return members;
    // The index holds no ranks: reach the first rank by stepping from the nearer end.
    const SortedSetValue::Index& index = set->index();
    auto it = range.first <= set->size() / 2
                  ? std::next(index.begin(), static_cast<std::ptrdiff_t>(range.first))
                  : std::prev(index.end(), static_cast<std::ptrdiff_t>(set->size() - range.first));
    members.reserve(range.count);
    for (std::size_t i = 0; i < range.count; ++i, ++it) members.push_back(ranged(*it, withscores));
    return members;
  });
}

StoreResult<std::vector<RangedMember>> zrangebyscore(KeySpace& data, std::string_view key,
                                                     ScoreBound min, ScoreBound max,
                                                     bool withscores, RangeLimit limit) {
  return live_sorted_set(data, key).map([&](SortedSetValue* set) {
    std::vector<RangedMember> members;
    if (set == nullptr) return members;
    std::uint64_t skipped = 0;
    walk_score_range(*set, min, max, [&](const ScoredMember& entry) {
      if (skipped < limit.offset) {
        ++skipped;
        return true;
      }
      if (limit.count && members.size() >= *limit.count) return false;
      members.push_back(ranged(entry, withscores));
      return true;
    });
    return members;
  });
}

StoreResult<std::uint64_t> zrangestore(KeySpace& data, std::string_view destination,
                                       std::string_view source, double min, double max) {
  StoreResult<SortedSetValue*> found = live_sorted_set(data, source);
  if (!found) return tl::unexpected(std::move(found.error()));
  std::size_t count = 0;
  std::size_t heap_bytes = 0;
  if (*found != nullptr) {
    for_each_in_score_range(**found, min, max, [&](const ScoredMember& entry) {
      ++count;
      heap_bytes += heap_bytes_of(entry.member);
    });
  }
  if (count == 0) {
    data.erase(destination);
    return 0;
  }
  // Built apart from the source, so one key can be both source and destination, and given its
  // slabs before its members come when they make it large, so each member is made once; the
  // members are the destination's own, so that it keeps none of the source's slabs.
  ValueData value = ValueData::from_sorted_set(SortedSetValue());
  value.give_slabs_when_large(0, count, [&] { return heap_bytes; });
  SortedSetValue& stored = *value.as_sorted_set();
  ElementSlabs* slabs = value.slabs();
  for_each_in_score_range(**found, min, max, [&](const ScoredMember& entry) {
    stored.insert(slabs == nullptr ? own_copy(entry.member) : entry.member, entry.score, slabs);
  });
  data.put(destination, Entry{std::move(value), Deadline::none()});
  return count;
}

StoreResult<std::uint64_t> zremrangebyscore(KeySpace& data, std::string_view key, ScoreBound min,
                                            ScoreBound max) {
  return live_sorted_set(data, key).map([&](SortedSetValue* set) -> std::uint64_t {
    if (set == nullptr) return 0;
    // Copied first: the index must not change while it is walked.
    std::vector<Bytes> doomed;
    walk_score_range(*set, min, max, [&](const ScoredMember& entry) {
      doomed.push_back(entry.member);
      return true;
    });
    for (const Bytes& member : doomed) set->remove(member);
    return doomed.size();
  });
}

StoreResult<std::uint64_t> zcard(KeySpace& data, std::string_view key) {
  return live_sorted_set(data, key).map(
      [](SortedSetValue* set) -> std::uint64_t { return set == nullptr ? 0 : set->size(); });
}

StoreResult<std::uint64_t> zcount(KeySpace& data, std::string_view key, double min, double max) {
  return live_sorted_set(data, key).map([&](SortedSetValue* set) -> std::uint64_t {
    std::uint64_t count = 0;
    if (set != nullptr)
      for_each_in_score_range(*set, min, max, [&](const ScoredMember&) { ++count; });
    return count;
  });
}

StoreResult<std::optional<double>> zscore(KeySpace& data, std::string_view key,
                                          std::string_view member) {
  return live_sorted_set(data, key).map([&](SortedSetValue* set) -> std::optional<double> {
    if (set == nullptr) return std::nullopt;
    return set->score(member);
  });
}

StoreResult<std::uint64_t> Store::zadd(std::string_view key,
                                       std::span<const std::pair<Bytes, double>> pairs,
                                       ZaddFlags flags) {
  std::unique_lock lock(data_mutex_);
  return store::zadd(data_, key, pairs, flags);
}

StoreResult<std::uint64_t> Store::zrem(std::string_view key, std::span<const Bytes> members) {
  std::unique_lock lock(data_mutex_);
  return store::zrem(data_, key, members);
}

StoreResult<std::vector<RangedMember>> Store::zrange(std::string_view key, std::int64_t start,
                                                     std::int64_t end, bool withscores) {
  std::unique_lock lock(data_mutex_);
  return store::zrange(data_, key, start, end, withscores);
}

StoreResult<std::vector<RangedMember>> Store::zrangebyscore(std::string_view key, double min,
                                                            double max, bool withscores) {
  std::unique_lock lock(data_mutex_);
  return store::zrangebyscore(data_, key, {min}, {max}, withscores);
}

StoreResult<std::uint64_t> Store::zrangestore(std::string_view destination, std::string_view source,
                                              double min, double max) {
  std::unique_lock lock(data_mutex_);
  return store::zrangestore(data_, destination, source, min, max);
}

StoreResult<std::uint64_t> Store::zremrangebyscore(std::string_view key, double min, double max) {
  std::unique_lock lock(data_mutex_);
  return store::zremrangebyscore(data_, key, {min}, {max});
}

StoreResult<std::uint64_t> Store::zcard(std::string_view key) {
  std::unique_lock lock(data_mutex_);
  return store::zcard(data_, key);
}

StoreResult<std::uint64_t> Store::zcount(std::string_view key, double min, double max) {
  std::unique_lock lock(data_mutex_);
  return store::zcount(data_, key, min, max);
}

StoreResult<std::optional<double>> Store::zscore(std::string_view key, std::string_view member) {
  std::unique_lock lock(data_mutex_);
  return store::zscore(data_, key, member);
}

}  // namespace halyard::store
