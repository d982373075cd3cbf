// SortedSetValue: the payload of a SortedSet value, members (byte strings) each with a 64-bit
// float score, kept in score order, and the rules of the sorted-set commands on a key space in
// hand. Each rule is written once here and called by the Store operation (store.h, which
// takes the key space's write lock around it) and by the script command alike. The rules and
// the restore change a sorted set only through insert() and remove(), so the invariants below
// hold for all.
//
// Invariants: `scores` (member to score, a hash map with a seed of its own) and `index` (one
// (score, member) entry per member, with the score held in the map) always describe the same
// members. The index order: scores as numbers, -0.0 equal to 0.0; a NaN score after every
// number, two NaNs equal; equal scores by member bytes as unsigned values, a prefix first.
// Scores are stored as they come: NaN, the infinities and -0.0 included.
//
// Each rule does lazy expiry first (an expired key is removed and then counts as missing),
// then the kind test (a live key of another kind fails with WrongType and nothing changes). A
// missing key reads as an empty sorted set; ZADD creates it, also when it adds nothing. An
// emptied sorted set stays under its key. Score bounds: a NaN bound, or a min above max,
// matches nothing, and members with a NaN score never match.
//
// Threading: guarded by the key map's lock, like every value; the rules take no lock and the
// caller holds the key space's write lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/btree_set.h"
#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/element_slabs.h"
#include "halyard/src/store/store_error.h"

namespace halyard::store {

class KeySpace;

struct ScoredMember {
  double score = 0.0;
  Bytes member;
};

// The index order described above.
struct ScoreOrder {
  bool operator()(const ScoredMember& a, const ScoredMember& b) const noexcept;
};

class SortedSetValue {
 public:
  using Index = absl::btree_set<ScoredMember, ScoreOrder>;
  using Scores = absl::flat_hash_map<Bytes, double, BytesHash, BytesEqual>;

  // An empty sorted set; its map draws a fresh seed.
  SortedSetValue();

  // Sets the member's score; true when the member was new. A present member's index entry is
  // taken out and put back at the new score, also when the two scores are equal. A new member's
  // bytes are made in `slabs` when given, else the member is shared.
  bool insert(const Bytes& member, double score, ElementSlabs* slabs = nullptr);
  // Takes the member out of the map and the index; false, with nothing changed, when absent.
  bool remove(std::string_view member);
  // Every member made anew in `slabs`, in place: the map keeps its table, and the index, in
  // order, is rebuilt on the new strings. A failure leaves the members not yet made as they were.
  void make_members_in(ElementSlabs& slabs);

  std::optional<double> score(std::string_view member) const;
  std::size_t size() const noexcept { return scores_.size(); }
  bool empty() const noexcept { return scores_.empty(); }

  // The entries in index order.
  const Index& index() const noexcept { return index_; }
  // The first entry whose score is not below `min` (every member scored exactly `min`
  // included); for a NaN `min` the first NaN-scored entry.
  Index::const_iterator lower_bound(double min) const;

 private:
  Scores scores_;
  Index index_;
};

// The conditions of ZADD; no combination is refused.
struct ZaddFlags {
  bool nx = false;  // only add new members
  bool xx = false;  // only update present members
  bool gt = false;  // update only to a higher score
  bool lt = false;  // update only to a lower score
  bool ch = false;  // count changed members instead of added ones
};

// What ZADD does with a present member whose new score equals its old one (-0.0 equals 0.0):
// Keep leaves it (and its old score's sign); Rewrite inserts it anew at the new score.
enum class EqualScore : bool { Keep, Rewrite };

// One member of a sorted-set range reply; the score is present exactly when asked for.
struct RangedMember {
  Bytes member;
  std::optional<double> score;
};

// One end of a score range: its score, and whether members at exactly that score are left out.
struct ScoreBound {
  double value = 0.0;
  bool exclusive = false;
};

// Which part of a score range a read hands out: the matching members after the first
// `offset` of them, at most `count` (all the rest without one).
struct RangeLimit {
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> count;
};

// ZADD: handles the pairs in order (see ZaddFlags and EqualScore); the changed count with ch,
// else the added count.
StoreResult<std::uint64_t> zadd(KeySpace& data, std::string_view key,
                                std::span<const std::pair<Bytes, double>> pairs, ZaddFlags flags,
                                EqualScore equal = EqualScore::Keep);
// ZREM: removes the members; the number that were there.
StoreResult<std::uint64_t> zrem(KeySpace& data, std::string_view key,
                                std::span<const Bytes> members);
// ZRANGE: the members at the ranks of index_range(start, end).
StoreResult<std::vector<RangedMember>> zrange(KeySpace& data, std::string_view key,
                                              std::int64_t start, std::int64_t end,
                                              bool withscores);
// ZRANGEBYSCORE: the members from min to max, ascending, cut by the limit.
StoreResult<std::vector<RangedMember>> zrangebyscore(KeySpace& data, std::string_view key,
                                                     ScoreBound min, ScoreBound max,
                                                     bool withscores, RangeLimit limit = {});
// ZRANGESTORE: replaces the destination (any kind, its deadline dropped) by the source's
// members with min <= score <= max, or removes it when there are none; WrongType only for the
// source. The number stored.
StoreResult<std::uint64_t> zrangestore(KeySpace& data, std::string_view destination,
                                       std::string_view source, double min, double max);
// ZREMRANGEBYSCORE: removes the members from min to max; the number removed.
StoreResult<std::uint64_t> zremrangebyscore(KeySpace& data, std::string_view key, ScoreBound min,
                                            ScoreBound max);
// ZCARD.
StoreResult<std::uint64_t> zcard(KeySpace& data, std::string_view key);
// ZCOUNT: the number of members with min <= score <= max.
StoreResult<std::uint64_t> zcount(KeySpace& data, std::string_view key, double min, double max);
// ZSCORE: none for a missing key or member.
StoreResult<std::optional<double>> zscore(KeySpace& data, std::string_view key,
                                          std::string_view member);

}  // namespace halyard::store
