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
  std::optional<std::pair<std::size_t, std::size_t>> expected;  // first, count
};

TEST(IndexRangeTest, FollowsTheRangeRule) {
  const RangeCase cases[] = {
      {0, -1, 5, {{0, 5}}},          {-100, 100, 5, {{0, 5}}},      {3, 1, 5, std::nullopt},
      {5, 9, 5, std::nullopt},       {0, -6, 5, std::nullopt},      {-2, -1, 5, {{3, 2}}},
      {0, 0, 5, {{0, 1}}},           {4, 4, 5, {{4, 1}}},           {-5, -5, 5, {{0, 1}}},
      {0, -1, 0, std::nullopt},      {0, 0, 0, std::nullopt},       {kMin, kMax, 5, {{0, 5}}},
      {kMin, kMin, 5, std::nullopt}, {kMax, kMax, 5, std::nullopt}, {kMax, kMin, 5, std::nullopt},
      {1, -1, 1, std::nullopt},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "start " << c.start << " end " << c.end << " length " << c.length);
    const std::optional<IndexRange> range = index_range(c.start, c.end, c.length);
    ASSERT_EQ(range.has_value(), c.expected.has_value());
    if (range) {
      EXPECT_EQ(range->first, c.expected->first);
      EXPECT_EQ(range->count, c.expected->second);
    }
  }
}

}  // namespace
}  // namespace halyard::store
