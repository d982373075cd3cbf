#include "halyard/src/store/expiry_index.h"

namespace halyard::store {

void DeadlineIndex::add(Deadline deadline, Bytes key) {
  items_.insert(Item{ticks_of(deadline), std::move(key)});
  refresh_earliest();
}

void DeadlineIndex::remove(Deadline deadline, std::string_view key) {
  if (!deadline.is_set()) return;
  items_.erase(std::pair<Ticks, std::string_view>(ticks_of(deadline), key));
  refresh_earliest();
}

std::optional<std::pair<Deadline, Bytes>> DeadlineIndex::take_passed(Instant now) {
  if (items_.empty()) return std::nullopt;
  const auto first = items_.begin();
  const Deadline deadline = Deadline::at(Instant(Instant::duration(first->ticks)));
  if (!deadline.has_passed(now)) return std::nullopt;
  std::pair<Deadline, Bytes> taken(deadline, first->key);
  items_.erase(first);
  refresh_earliest();
  return taken;
}

bool DeadlineIndex::contains(Deadline deadline, std::string_view key) const {
  return deadline.is_set() &&
         items_.contains(std::pair<Ticks, std::string_view>(ticks_of(deadline), key));
}

}  // namespace halyard::store
