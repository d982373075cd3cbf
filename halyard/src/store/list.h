// ListValue: the payload of a List value, a double-ended queue of shared byte strings, and the
// words and results of the list commands. The store's list operations are members of Store
// (store.h), implemented in list.cc; the two routines below serve them and the script commands.
//
// Position 0 is the head (the Left end), position size() - 1 the tail (the Right end).
//
// Threading: guarded by the key map's lock, like every value; the parsers are pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "halyard/src/store/bytes.h"
#include "halyard/src/store/store_error.h"

namespace halyard::store {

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

}  // namespace halyard::store
