/*
 * Checks how a start and end index, either possibly negative, become a first position and a count
 * within a given length.
 */
#include "halyard/src/store/index_range.h"

#include <gtest/gtest.h>

#include <limits>

namespace halyard::store {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct RangeCase {
  std::int64_t start;
  std::int64_t end;
  std::size_t length;
  std::size_t first;
  std::size_t count;
};

TEST(IndexRangeTest, FollowsTheRangeRule) {
  // Negative indexes count from the end: with length 5, -2 and -1 become 3 and 4, giving first 3
  // and count 2. The kMin and kMax rows need clamping without overflow.
  const RangeCase cases[] = {
      {0, -1, 5, 0, 5},      {-100, 100, 5, 0, 5},  {3, 1, 5, 0, 0},       {5, 9, 5, 0, 0},
      {0, -6, 5, 0, 0},      {-2, -1, 5, 3, 2},     {0, 0, 5, 0, 1},       {4, 4, 5, 4, 1},
      {-5, -5, 5, 0, 1},     {0, -1, 0, 0, 0},      {0, 0, 0, 0, 0},       {kMin, kMax, 5, 0, 5},
      {kMin, kMin, 5, 0, 0}, {kMax, kMax, 5, 0, 0}, {kMax, kMin, 5, 0, 0}, {1, -1, 1, 0, 0},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "start " << c.start << " end " << c.end << " length " << c.length);
    const IndexRange range = index_range(c.length, c.start, c.end);
    EXPECT_EQ(range.count, c.count);
    // For an empty range first carries no promise, so only the count is checked.
    if (c.count > 0) {
      EXPECT_EQ(range.first, c.first);
    }
  }
}

}  // namespace
}  // namespace halyard::store
