// ListValue: the payload of a List value, a double-ended queue of shared byte strings, the
// words and results of the list commands, and the rules of the list commands on a key space
// in hand. Each rule is written once here and called by the Store operation (store.h, which
// takes the key space's write lock around it and fires list_wakeup after it) and by the
// script command (which runs under the script's lock and only asks for the wake-up) alike.
//
// Position 0 is the head (the Left end), position size() - 1 the tail (the Right end).
//
// Each rule does lazy expiry first (an expired key is removed and then counts as missing),
// then the kind test (a live key of another kind fails with WrongType and nothing changes). A
// list key is created only by a push or as a move's destination, and a list that loses its
// last element leaves the key space in the same step. Ranges follow index_range().
//
// Threading: guarded by the key map's lock, like every value; the rules take no lock and the
// caller holds the key space's write lock; the parsers are pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "halyard/src/store/bytes.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/wake_rule.h"

namespace halyard::store {

class KeySpace;

using ListValue = std::deque<Bytes>;

// The end a pop takes from or a push adds to.
enum class ListEnd : bool { Left = false, Right = true };

// Where LINSERT puts the value; as a number, the offset added to the pivot's position.
enum class InsertPosition : bool { Before = false, After = true };

// The answer of LPOP and RPOP: nothing (missing key, or an empty list without a count), one
// element (no count), or the popped run (a count, possibly none popped).
struct PopResult {
  enum class Kind { Nil, Single, Many };

  static PopResult nil() { return PopResult{Kind::Nil, {}}; }
  static PopResult single(Bytes element) { return PopResult{Kind::Single, {std::move(element)}}; }
  static PopResult many(std::vector<Bytes> elements) {
    return PopResult{Kind::Many, std::move(elements)};
  }

  Kind kind;
  // Nil: empty; Single: the one element; Many: the elements in popping order.
  std::vector<Bytes> elements;
};

// "LEFT" or "RIGHT" in any ASCII case; else Custom "ERR syntax error: expected LEFT or RIGHT,
// got " and the text as given.
StoreResult<ListEnd> parse_direction(std::string_view text);
// "BEFORE" or "AFTER" in any ASCII case; else Custom "ERR syntax error: expected BEFORE or
// AFTER, got " and the text as given.
StoreResult<InsertPosition> parse_insert_position(std::string_view text);

// Removes and gives the element at that end. REQUIRES: the list is not empty.
Bytes take_end(ListValue& list, ListEnd end);
// Adds the element at that end.
void put_end(ListValue& list, ListEnd end, Bytes element);

// Copies of up to `count` elements from position `first` on, in order; none when `first` lies
// at or past the end.
ListValue clone_list_range(const ListValue& list, std::size_t first, std::size_t count);
// The positions of the elements equal to `value`, scanning from the tail, at most `limit` of
// them, in the order found (descending).
std::vector<std::size_t> lrem_tail_positions(const ListValue& list, std::string_view value,
                                             std::uint64_t limit);

// The position that LINDEX and LSET address, or none when it lies outside the list.
std::optional<std::size_t> list_index(std::size_t length, std::int64_t index);

// LPUSH (Left) and RPUSH (Right): puts the values in call order at that end, creating the
// list when missing; the new length. Without values: Custom "ERR wrong number of arguments for
// 'lpush' command" ('rpush'), nothing changed.
StoreResult<std::uint64_t> list_push(KeySpace& data, std::string_view key,
                                     std::span<const Bytes> values, ListEnd end);
inline constexpr WakeRule kPushWakes{WakeTarget::kList, WakeWhen::kSucceeded};
// LPOP and RPOP: Nil for a missing key; without a count one element (Nil for an empty list);
// with a count up to that many in popping order (0 pops nothing and keeps even an empty list).
// Any other call that leaves the list empty removes the key.
StoreResult<PopResult> list_pop(KeySpace& data, std::string_view key,
                                std::optional<std::uint64_t> count, ListEnd end);
// LLEN: 0 for a missing key.
StoreResult<std::uint64_t> llen(KeySpace& data, std::string_view key);
// LRANGE: the elements of index_range(start, end), head to tail.
StoreResult<std::vector<Bytes>> lrange(KeySpace& data, std::string_view key, std::int64_t start,
                                       std::int64_t end);
// LTRIM: keeps index_range(start, end) as a new list; an empty range removes the key.
StoreResult<void> ltrim(KeySpace& data, std::string_view key, std::int64_t start, std::int64_t end);
// LINDEX: the element at list_index(); none outside the list or for a missing key.
StoreResult<std::optional<Bytes>> lindex(KeySpace& data, std::string_view key, std::int64_t index);
// LSET: NoSuchKey for a missing key, Custom "ERR index out of range" for an index outside the
// list.
StoreResult<void> lset(KeySpace& data, std::string_view key, std::int64_t index, Bytes value);
// LREM: count 0 removes every equal element, count > 0 the first count from the head,
// count < 0 the last |count| from the tail; the number removed.
StoreResult<std::uint64_t> lrem(KeySpace& data, std::string_view key, std::int64_t count,
                                std::string_view value);
// LINSERT: the new length, -1 when no element equals the pivot, 0 for a missing key.
StoreResult<std::int64_t> linsert(KeySpace& data, std::string_view key, InsertPosition position,
                                  std::string_view pivot, Bytes value);
// The two doors differ here on purpose: the Store's LINSERT wakes nobody, while a script's
// LINSERT that gives a length above 0 asks for the list wake-up.
inline constexpr WakeRule kInsertWakes = kWakesNobody;
inline constexpr WakeRule kScriptInsertWakes{WakeTarget::kList, WakeWhen::kAboveZero};
// LMOVE: pops at the source's `from` end and pushes at the destination's `to` end (one key may
// be both); none for a missing or empty source. A destination of another kind is refused
// before anything moves.
StoreResult<std::optional<Bytes>> lmove(KeySpace& data, std::string_view source,
                                        std::string_view destination, ListEnd from, ListEnd to);
inline constexpr WakeRule kMoveWakes{WakeTarget::kList, WakeWhen::kGaveValue};
// One attempt of BLPOP (Left) and BRPOP (Right): the element at that end of the first key in
// order that holds a non-empty list, with that key; a key of another kind ends the walk with
// WrongType.
StoreResult<std::optional<std::pair<Bytes, Bytes>>> pop_first_nonempty(KeySpace& data,
                                                                       std::span<const Bytes> keys,
                                                                       ListEnd end);

}  // namespace halyard::store
