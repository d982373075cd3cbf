#include <cmath>

#include "halyard/src/store/sorted_set.h"

namespace halyard::store {

namespace {

// Below zero when a comes first, zero for equal scores; NaN after every number.
int compare_scores(double a, double b) noexcept {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return static_cast<int>(a_nan) - static_cast<int>(b_nan);
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

bool ScoreOrder::operator()(const ScoredMember& a, const ScoredMember& b) const noexcept {
  const int by_score = compare_scores(a.score, b.score);
  if (by_score != 0) return by_score < 0;
  return a.member < b.member;
}

SortedSetValue::SortedSetValue() : scores_(0, BytesHash::fresh()) {}

void SortedSetValue::make_members_in(ElementSlabs& slabs) {
  remake_in_place(scores_, [&](Scores::node_type& node) { node.key() = slabs.make(node.key()); });
  Index rebuilt;
  for (const ScoredMember& entry : index_) {
    rebuilt.insert(rebuilt.end(), ScoredMember{entry.score, scores_.find(entry.member)->first});
  }
  index_ = std::move(rebuilt);
}

bool SortedSetValue::insert(const Bytes& member, double score, ElementSlabs* slabs) {
  bool added = false;
  const auto slot = scores_.lazy_emplace(member.view(), [&](const Scores::constructor& construct) {
    construct(element_bytes(slabs, member), score);
    added = true;
  });
  if (!added) {
    index_.erase(ScoredMember{slot->second, member});
    slot->second = score;
  }
  // The index shares the map's key block, so the member's bytes are held once.
  index_.insert(ScoredMember{score, slot->first});
  return added;
}

bool SortedSetValue::remove(std::string_view member) {
  const auto slot = scores_.find(member);
  if (slot == scores_.end()) return false;
  index_.erase(ScoredMember{slot->second, slot->first});
  scores_.erase(slot);
  return true;
}

std::optional<double> SortedSetValue::score(std::string_view member) const {
  const auto slot = scores_.find(member);
  if (slot == scores_.end()) return std::nullopt;
  return slot->second;
}

SortedSetValue::Index::const_iterator SortedSetValue::lower_bound(double min) const {
  // The empty member comes before every other, so this lands on the first entry at `min`.
  return index_.lower_bound(ScoredMember{min, Bytes()});
}

}  // namespace halyard::store
