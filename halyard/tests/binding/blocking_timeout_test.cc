// A blocking call's timeout in seconds as its wait's milliseconds: only an exact zero waits
// without a deadline, and any other timeout, however small or unreadable as a number, waits at
// least a millisecond.
#include "halyard/src/lib/blocking_list_methods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

namespace halyard::lib {
namespace {

struct TimeoutCase {
  const char* name;
  double seconds;
  std::uint64_t millis;
  friend void PrintTo(const TimeoutCase& c, std::ostream* out) { *out << c.name; }
};

class TimeoutMillisTest : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutMillisTest, RoundsUpToWholeMilliseconds) {
  EXPECT_EQ(timeout_millis(GetParam().seconds), GetParam().millis);
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeoutMillisTest,
    ::testing::Values(TimeoutCase{"Zero", 0.0, 0}, TimeoutCase{"NegativeZero", -0.0, 0},
                      TimeoutCase{"Tiny", 0.0001, 1}, TimeoutCase{"Smallest", 5e-324, 1},
                      TimeoutCase{"NotANumber", std::nan(""), 1},
                      TimeoutCase{"FifthOfASecond", 0.2, 200},
                      TimeoutCase{"JustAboveAMillisecond", 0.0010001, 2},
                      TimeoutCase{"Seconds", 5.0, 5000},
                      TimeoutCase{"Infinite", std::numeric_limits<double>::infinity(), kMax},
                      TimeoutCase{"BeyondTheRange", 1.9e16, kMax}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace halyard::lib
