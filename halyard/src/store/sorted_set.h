// SortedSetValue: the payload of a SortedSet value, members (byte strings) each with a 64-bit
// float score, kept in score order. The store's sorted-set operations are members of Store
// (store.h), implemented in sorted_set.cc; the script commands and the restore change a
// sorted set only through insert() and remove() too, so the invariants below hold for all.
//
// Invariants: `scores` (member to score, a hash map with a seed of its own) and `index` (one
// (score, member) entry per member, with the score held in the map) always describe the same
// members. The index order: scores as numbers, -0.0 equal to 0.0; a NaN score after every
// number, two NaNs equal; equal scores by member bytes as unsigned values, a prefix first.
// Scores are stored as they come: NaN, the infinities and -0.0 included.
//
// Threading: guarded by the key map's lock, like every value.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "absl/container/btree_set.h"
#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"

namespace halyard::store {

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
  // taken out and put back at the new score, also when the two scores are equal.
  bool insert(const Bytes& member, double score);
  // Takes the member out of the map and the index; false, with nothing changed, when absent.
  bool remove(std::string_view member);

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

}  // namespace halyard::store
