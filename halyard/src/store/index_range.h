// The index range rule shared by list ranges (LRANGE, LTRIM) and sorted-set ranks (ZRANGE),
// in the store and in the script commands: start and end are inclusive positions, a negative
// one counting from the end.
//
// Threading: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halyard::store {

// The positions [first, first + count) of a sequence; count 0 for an empty range.
struct IndexRange {
  std::size_t first = 0;
  std::size_t count = 0;
};

// For a sequence of `length` elements: a negative start counts from the end and is clamped at
// 0; an end of 0 or more is clamped at length - 1, a negative one counts from the end without
// clamping. Empty when the length is 0, the start lies at or past the end, or the end comes
// before the start. With length 5: (0, -1) and (-100, 100) give all five, (3, 1), (5, 9) and
// (0, -6) nothing, (-2, -1) the last two.
IndexRange index_range(std::size_t length, std::int64_t start, std::int64_t end);

}  // namespace halyard::store
