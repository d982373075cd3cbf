// The rules of the list commands (list.h) and the Store operations that run them under the key
// space's write lock: LPUSH, RPUSH, LPOP, RPOP, LLEN, LRANGE, LTRIM, LINDEX, LSET, LREM, LINSERT,
// LMOVE, the one-try pops of BLPOP and BRPOP and the look that comes before them. A list that loses
// its last element leaves the key space in the same step. Pushes and moves fire list_wakeup just
// after the lock is released (Store::wake_after_unlock), so the element is in place before a woken
// waiter looks.
#include "halyard/src/store/list.h"

#include <algorithm>
#include <string>

#include "halyard/src/store/index_range.h"
#include "halyard/src/store/store.h"
#include "platform/text/ascii.h"

namespace halyard::store {

namespace {

// The live list under the key, null when the key is missing; WrongType for another kind.
StoreResult<ListValue*> live_list(KeySpace& data, std::string_view key) {
  // The map runs only on success, so a WrongType passes through untouched and a missing key stays
  // null. The lookup removes an expired key on the way, so even the rules that only read a list
  // change the key space.
  return data.find_live_of_kind(key, ValueKind::List).map([](Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_list();
  });
}

}  // namespace

// The list must not be empty, as front() and back() are undefined then; each caller tests that
// first. An emptied list is left in place here, and the caller erases its key.
Bytes take_end(ListValue& list, ListEnd end) {
  Bytes element;
  if (end == ListEnd::Left) {
    // The element is moved out before the pop, which destroys what is left in the deque's slot.
    element = std::move(list.front());
    list.pop_front();
  } else {
    element = std::move(list.back());
    list.pop_back();
  }
  return element;
}

void put_end(ListValue& list, ListEnd end, Bytes element) {
  if (end == ListEnd::Left) {
    list.push_front(std::move(element));
  } else {
    list.push_back(std::move(element));
  }
}

// The word is matched in any letter case, while the error quotes the text as it was given.
StoreResult<ListEnd> parse_direction(std::string_view text) {
  const std::string word = platform::text::ToAsciiUpper(text);
  if (word == "LEFT") return ListEnd::Left;
  if (word == "RIGHT") return ListEnd::Right;
  return tl::unexpected(
      StoreError::custom("ERR syntax error: expected LEFT or RIGHT, got " + std::string(text)));
}

StoreResult<InsertPosition> parse_insert_position(std::string_view text) {
  const std::string word = platform::text::ToAsciiUpper(text);
  if (word == "BEFORE") return InsertPosition::Before;
  if (word == "AFTER") return InsertPosition::After;
  return tl::unexpected(
      StoreError::custom("ERR syntax error: expected BEFORE or AFTER, got " + std::string(text)));
}

// Copies up to `count` elements from `first` on. With 5 elements, first 3 and count 10, two are
// copied; a `first` at or past the end gives an empty list.
ListValue clone_list_range(const ListValue& list, std::size_t first, std::size_t count) {
  if (first >= list.size()) return {};
  // The test above keeps this unsigned subtraction from wrapping round.
  const std::size_t taken = std::min(count, list.size() - first);
  const auto begin = list.begin() + static_cast<std::ptrdiff_t>(first);
  return ListValue(begin, begin + static_cast<std::ptrdiff_t>(taken));
}

// Searches from the tail and gives the matching positions in descending order, at most `limit` of
// them. For [a, b, a, a], value a and limit 2 it gives 3, then 2.
std::vector<std::size_t> lrem_tail_positions(const ListValue& list, std::string_view value,
                                             std::uint64_t limit) {
  std::vector<std::size_t> positions;
  // `i` is one past the position looked at, so the unsigned count ends at 0 without wrapping, and
  // an empty list is never read.
  for (std::size_t i = list.size(); i > 0 && positions.size() < limit; --i) {
    if (list[i - 1] == value) positions.push_back(i - 1);
  }
  return positions;
}

// Turns a command's index, where negative ones count from the tail, into a position. With length
// 3, -1 gives 2 and -3 gives 0, while -4 and 3 give nothing; an empty list has no valid index.
std::optional<std::size_t> list_index(std::size_t length, std::int64_t index) {
  const auto n = static_cast<std::int64_t>(length);
  // The sum can't overflow, as a negative index is added to a length that is not negative.
  const std::int64_t position = index < 0 ? index + n : index;
  if (position < 0 || position >= n) return std::nullopt;
  return static_cast<std::size_t>(position);
}

StoreResult<std::uint64_t> list_push(KeySpace& data, std::string_view key,
                                     std::span<const Bytes> values, ListEnd end) {
  // Tested before the key is looked up, since find_or_create would leave a new empty list behind
  // for a push that stores nothing.
  if (values.empty()) {
    return tl::unexpected(
        StoreError::custom(wrong_number_of_arguments(end == ListEnd::Left ? "lpush" : "rpush")));
  }
  auto entry = data.find_or_create(key, ValueKind::List, &Entry::new_list);
  if (!entry) return tl::unexpected(std::move(entry.error()));
  ValueData& held = (*entry)->value;
  // Told the present size, the number of elements to come and a way to total their bytes. The list
  // and slab pointers are fetched only after this call, so that they match the value as it stands
  // then.
  held.give_slabs_when_large(held.as_list()->size(), values.size(),
                             [&] { return total_heap_bytes(values); });
  ListValue& list = *held.as_list();
  ElementSlabs* slabs = held.slabs();
  // Each value goes to the end in turn, so a left push of a, b, c onto an empty list leaves c, b,
  // a, and a right push leaves a, b, c.
  for (const Bytes& value : values) put_end(list, end, element_bytes(slabs, value));
  return list.size();
}

// Without a count one element is popped and given as a single value; with a count the answer is a
// sequence, even for a count of 1.
StoreResult<PopResult> list_pop(KeySpace& data, std::string_view key,
                                std::optional<std::uint64_t> count, ListEnd end) {
  auto found = live_list(data, key);
  if (!found) return tl::unexpected(std::move(found.error()));
  ListValue* list = *found;
  if (list == nullptr) return PopResult::nil();
  // An absent count does not compare equal to 0, so only an explicit 0 ends here. A missing key
  // and a wrong kind have been answered before this.
  if (count == 0) return PopResult::many({});
  PopResult result = PopResult::nil();
  if (count) {
    std::vector<Bytes> popped;
    // The room is bounded by the list's size, so a huge count reserves no more than can be popped:
    // count 10 on 3 elements reserves 3.
    popped.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, list->size())));
    while (popped.size() < *count && !list->empty()) popped.push_back(take_end(*list, end));
    result = PopResult::many(std::move(popped));
  } else if (!list->empty()) {
    result = PopResult::single(take_end(*list, end));
  }
  // The erase ends the life of the list that `list` points to; the result already owns the popped
  // elements.
  if (list->empty()) data.erase(key);
  return result;
}

StoreResult<std::uint64_t> llen(KeySpace& data, std::string_view key) {
  return live_list(data, key).map(
      [](ListValue* list) -> std::uint64_t { return list == nullptr ? 0 : list->size(); });
}

StoreResult<std::vector<Bytes>> lrange(KeySpace& data, std::string_view key, std::int64_t start,
                                       std::int64_t end) {
  return live_list(data, key).map([&](ListValue* list) {
    std::vector<Bytes> elements;
    if (list == nullptr) return elements;
    const IndexRange range = index_range(list->size(), start, end);
    const auto first = list->begin() + static_cast<std::ptrdiff_t>(range.first);
    elements.assign(first, first + static_cast<std::ptrdiff_t>(range.count));
    return elements;
  });
}

// A missing key counts as success, as there is nothing to trim.
StoreResult<void> ltrim(KeySpace& data, std::string_view key, std::int64_t start,
                        std::int64_t end) {
  auto found = live_list(data, key);
  if (!found) return tl::unexpected(std::move(found.error()));
  ListValue* list = *found;
  if (list == nullptr) return {};
  const IndexRange range = index_range(list->size(), start, end);
  // A range that keeps nothing removes the key instead of storing an empty list.
  if (range.count == 0) {
    data.erase(key);
  } else {
    *list = clone_list_range(*list, range.first, range.count);
  }
  return {};
}

StoreResult<std::optional<Bytes>> lindex(KeySpace& data, std::string_view key, std::int64_t index) {
  return live_list(data, key).map([&](ListValue* list) -> std::optional<Bytes> {
    if (list == nullptr) return std::nullopt;
    const std::optional<std::size_t> position = list_index(list->size(), index);
    if (!position) return std::nullopt;
    // Gives a copy of the element; the list keeps its own.
    return (*list)[*position];
  });
}

// Unlike LINDEX, a missing key and an index out of range are errors here.
StoreResult<void> lset(KeySpace& data, std::string_view key, std::int64_t index, Bytes value) {
  auto found = data.find_live_of_kind(key, ValueKind::List);
  if (!found) return tl::unexpected(std::move(found.error()));
  if (*found == nullptr) return tl::unexpected(StoreError::no_such_key());
  ValueData& held = (*found)->value;
  // The index is checked before the value is touched, so a refused set leaves the list as it was.
  // The position is a number, not an iterator, so it still holds after the slabs are given.
  const std::optional<std::size_t> position = list_index(held.as_list()->size(), index);
  if (!position) return tl::unexpected(StoreError::custom("ERR index out of range"));
  held.give_slabs_when_large(held.as_list()->size(), 0);
  (*held.as_list())[*position] = element_bytes(held.slabs(), std::move(value));
  return {};
}

StoreResult<std::uint64_t> lrem(KeySpace& data, std::string_view key, std::int64_t count,
                                std::string_view value) {
  auto found = live_list(data, key);
  if (!found) return tl::unexpected(std::move(found.error()));
  ListValue* list = *found;
  if (list == nullptr) return 0;
  std::uint64_t removed = 0;
  if (count >= 0) {
    // 0 means no limit; a positive count limits the removals made from the head on.
    const auto limit = count == 0 ? UINT64_MAX : static_cast<std::uint64_t>(count);
    // The predicate counts through a reference, so the count survives the copies an algorithm may
    // make of it. Once the limit is reached, later matches stay: count 2 and value a turn [a, b,
    // a, a] into [b, a].
    const auto kept = std::remove_if(list->begin(), list->end(), [&](const Bytes& element) {
      if (removed == limit || element != value) return false;
      ++removed;
      return true;
    });
    list->erase(kept, list->end());
  } else {
    // Computed unsigned, so that -2^63 stands for 2^63.
    const std::uint64_t limit = 0 - static_cast<std::uint64_t>(count);
    // The matches nearest the tail are chosen first and removed afterwards: count -2 and value a
    // pick positions 3 and 2 of [a, b, a, a], which leaves [a, b].
    const std::vector<std::size_t> positions = lrem_tail_positions(*list, value, limit);
    removed = positions.size();
    // The positions are descending; one compaction pass removes them all and keeps the order.
    auto next = positions.rbegin();
    std::size_t position = 0;
    // The predicate ignores the element and tells its position by counting calls, so it relies on
    // the elements being visited once each from head to tail.
    const auto kept = std::remove_if(list->begin(), list->end(), [&](const Bytes&) {
      const bool drop = next != positions.rend() && *next == position;
      if (drop) ++next;
      ++position;
      return drop;
    });
    list->erase(kept, list->end());
  }
  if (list->empty()) data.erase(key);
  return removed;
}

// Gives the new length, 0 for a missing key, or -1 when no element equals the pivot. Only the
// first match from the head counts.
StoreResult<std::int64_t> linsert(KeySpace& data, std::string_view key, InsertPosition position,
                                  std::string_view pivot, Bytes value) {
  auto found = data.find_live_of_kind(key, ValueKind::List);
  if (!found) return tl::unexpected(std::move(found.error()));
  if (*found == nullptr) return 0;
  ValueData& held = (*found)->value;
  const ListValue& before = *held.as_list();
  const auto at = std::find(before.begin(), before.end(), pivot);
  if (at == before.end()) return -1;
  // Kept as an offset, because the list is fetched anew after the slabs are given. For a pivot at
  // 1 it is 1 for Before and 2 for After; After the last element it is the size, where an insert
  // appends.
  const auto offset =
      (at - before.begin()) + static_cast<std::ptrdiff_t>(position == InsertPosition::After);
  held.give_slabs_when_large(before.size(), 1);
  ListValue& list = *held.as_list();
  list.insert(list.begin() + offset, element_bytes(held.slabs(), std::move(value)));
  return static_cast<std::int64_t>(list.size());
}

StoreResult<std::optional<Bytes>> lmove(KeySpace& data, std::string_view source,
                                        std::string_view destination, ListEnd from, ListEnd to) {
  const bool same_key = source == destination;
  // Both keys' lazy expiry comes first. Removing an expired entry moves no other slot, so
  // `from_entry` stays valid.
  Entry* from_entry = data.find_live(source);
  Entry* to_entry = same_key ? from_entry : data.find_live(destination);
  // A missing source ends the move before the destination's kind is looked at, so that case gives
  // nothing even if the destination holds another kind.
  if (from_entry == nullptr) return std::nullopt;
  ListValue* list = from_entry->value.as_list();
  if (list == nullptr) return tl::unexpected(StoreError::wrong_type());
  if (list->empty()) return std::nullopt;
  // Checked before anything is popped, so a refused move changes nothing.
  if (to_entry != nullptr && to_entry->value.kind() != ValueKind::List) {
    return tl::unexpected(StoreError::wrong_type());
  }
  // Done before the target and slab pointers below are read, so that both describe the destination
  // as it will take the element.
  if (to_entry != nullptr && !same_key) {
    to_entry->value.give_slabs_when_large(to_entry->value.as_list()->size(), 1);
  }
  ListValue* target = to_entry == nullptr ? nullptr : to_entry->value.as_list();
  ElementSlabs* slabs = to_entry == nullptr ? nullptr : to_entry->value.slabs();
  Bytes element = take_end(*list, from);
  // On one key the move rotates the list. A list of one element is empty only between the two
  // calls, so its key must not be erased here. The element is copied in, as it is also the answer.
  if (same_key) {
    put_end(*list, to, element);
    return element;
  }
  // The source goes before put() may insert the destination, since an insertion can invalidate
  // slots and with them `list`, which is not used after this line.
  if (list->empty()) data.erase(source);
  if (target == nullptr) {
    target = data.put(destination, Entry::new_list()).value.as_list();
  }
  // Made anew for the destination, which keeps none of the source's slabs.
  put_end(*target, to, slabs == nullptr ? own_copy(element) : slabs->make(element));
  return element;
}

// Looks at the keys in the order given and stops at the first list with an element. A key of
// another kind is an error only when reached before such a list. The key pointer refers to the
// caller's span and the list pointer into the key space, so the latter must be used before the key
// space changes.
StoreResult<std::optional<std::pair<const Bytes*, ListValue*>>> first_nonempty(
    KeySpace& data, std::span<const Bytes> keys) {
  for (const Bytes& key : keys) {
    auto found = live_list(data, key);
    if (!found) return tl::unexpected(std::move(found.error()));
    ListValue* list = *found;
    if (list != nullptr && !list->empty()) return std::make_pair(&key, list);
  }
  return std::nullopt;
}

StoreResult<std::optional<std::pair<Bytes, Bytes>>> pop_first_nonempty(KeySpace& data,
                                                                       std::span<const Bytes> keys,
                                                                       ListEnd end) {
  auto found = first_nonempty(data, keys);
  if (!found) return tl::unexpected(std::move(found.error()));
  // The outer result carries an error, the inner optional says that no key had an element.
  if (!*found) return std::nullopt;
  const auto [key, list] = **found;
  Bytes element = take_end(*list, end);
  // `key` points into the caller's span, not into the key space, so it can still be read after the
  // erase.
  if (list->empty()) data.erase(*key);
  return std::make_pair(*key, std::move(element));
}

StoreResult<std::uint64_t> Store::push(std::string_view key, std::span<const Bytes> values,
                                       ListEnd end) {
  std::unique_lock lock(data_mutex_);
  StoreResult<std::uint64_t> length = list_push(data_, key, values, end);
  // The length was taken under the lock; a woken waiter may have popped the element by the time
  // the caller reads it.
  wake_after_unlock(lock, kPushWakes, length);
  return length;
}

StoreResult<std::uint64_t> Store::lpush(std::string_view key, std::span<const Bytes> values) {
  return push(key, values, ListEnd::Left);
}

StoreResult<std::uint64_t> Store::rpush(std::string_view key, std::span<const Bytes> values) {
  return push(key, values, ListEnd::Right);
}

StoreResult<PopResult> Store::lpop(std::string_view key, std::optional<std::uint64_t> count) {
  std::unique_lock lock(data_mutex_);
  return list_pop(data_, key, count, ListEnd::Left);
}

StoreResult<PopResult> Store::rpop(std::string_view key, std::optional<std::uint64_t> count) {
  std::unique_lock lock(data_mutex_);
  return list_pop(data_, key, count, ListEnd::Right);
}

StoreResult<std::uint64_t> Store::llen(std::string_view key) {
  // The write lock is needed although only a length is read, because the lookup may remove an
  // expired key. The same holds for LRANGE and LINDEX below.
  std::unique_lock lock(data_mutex_);
  return store::llen(data_, key);
}

StoreResult<std::vector<Bytes>> Store::lrange(std::string_view key, std::int64_t start,
                                              std::int64_t end) {
  std::unique_lock lock(data_mutex_);
  return store::lrange(data_, key, start, end);
}

StoreResult<void> Store::ltrim(std::string_view key, std::int64_t start, std::int64_t end) {
  std::unique_lock lock(data_mutex_);
  return store::ltrim(data_, key, start, end);
}

StoreResult<std::optional<Bytes>> Store::lindex(std::string_view key, std::int64_t index) {
  std::unique_lock lock(data_mutex_);
  return store::lindex(data_, key, index);
}

StoreResult<void> Store::lset(std::string_view key, std::int64_t index, Bytes value) {
  std::unique_lock lock(data_mutex_);
  return store::lset(data_, key, index, std::move(value));
}

StoreResult<std::uint64_t> Store::lrem(std::string_view key, std::int64_t count,
                                       std::string_view value) {
  std::unique_lock lock(data_mutex_);
  return store::lrem(data_, key, count, value);
}

StoreResult<std::int64_t> Store::linsert(std::string_view key, InsertPosition position,
                                         std::string_view pivot, Bytes value) {
  std::unique_lock lock(data_mutex_);
  StoreResult<std::int64_t> length = store::linsert(data_, key, position, pivot, std::move(value));
  wake_after_unlock(lock, kInsertWakes, length);
  return length;
}

StoreResult<std::optional<Bytes>> Store::lmove(std::string_view source,
                                               std::string_view destination, ListEnd from,
                                               ListEnd to) {
  // One hold of the lock covers the pop and the push, so no other caller can see the element
  // missing from both lists.
  std::unique_lock lock(data_mutex_);
  StoreResult<std::optional<Bytes>> moved = store::lmove(data_, source, destination, from, to);
  wake_after_unlock(lock, kMoveWakes, moved);
  return moved;
}

// The answer holds only while the lock does: another caller may empty the list right after, so a
// later pop must be ready to find nothing.
StoreResult<bool> Store::list_ready(std::span<const Bytes> keys) {
  std::unique_lock lock(data_mutex_);
  return first_nonempty(data_, keys).map([](const auto& found) { return found.has_value(); });
}

StoreResult<std::optional<std::pair<Bytes, Bytes>>> Store::try_blpop(std::span<const Bytes> keys) {
  // The search and the pop share one hold of the lock, so two callers can't be given the same
  // element. With nothing to pop it returns at once and leaves the waiting to its caller.
  std::unique_lock lock(data_mutex_);
  return pop_first_nonempty(data_, keys, ListEnd::Left);
}

StoreResult<std::optional<std::pair<Bytes, Bytes>>> Store::try_brpop(std::span<const Bytes> keys) {
  std::unique_lock lock(data_mutex_);
  return pop_first_nonempty(data_, keys, ListEnd::Right);
}

}  // namespace halyard::store
