#include "halyard/src/store/index_range.h"

#include <algorithm>
#include <limits>

namespace halyard::store {

IndexRange index_range(std::size_t length, std::int64_t start, std::int64_t end) {
  if (length == 0) return {};
  // No sequence in memory comes near 2^63 elements; clamping keeps n + start in range.
  const auto n = static_cast<std::int64_t>(
      std::min<std::size_t>(length, std::numeric_limits<std::int64_t>::max()));
  const std::int64_t first = start >= 0 ? start : std::max<std::int64_t>(0, n + start);
  const std::int64_t last = end >= 0 ? std::min(end, n - 1) : n + end;
  if (first >= n || last < first) return {};
  return IndexRange{static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1)};
}

}  // namespace halyard::store
