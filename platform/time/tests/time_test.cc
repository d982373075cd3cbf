/*
 * Checks the calendar rules against fixed tables, the unix conversions with one time on each side
 * of the epoch, and SystemNow by taking clock readings around it.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>

namespace platform::time {
namespace {

TEST(DaysInMonthTest, FollowsTheGregorianCalendar) {
  // The century rows tell the two exceptions apart: 1900 and 2100 divide by 100 but not by 400 and
  // keep 28 days, while 2000 and 2400 get 29.
  const struct {
    int year;
    int month;
    int days;
  } cases[] = {
      {2025, 1, 31}, {2025, 2, 28}, {2025, 4, 30}, {2025, 12, 31}, {2024, 2, 29},
      {1900, 2, 28}, {2000, 2, 29}, {2100, 2, 28}, {2400, 2, 29},  {2023, 11, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month);
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days);
  }
  for (int year : {2024, 2000, 2400, 1996}) EXPECT_TRUE(IsLeapYear(year)) << year;
  for (int year : {2025, 1900, 2100, 2023}) EXPECT_FALSE(IsLeapYear(year)) << year;
}

TEST(UnixTimeTest, CountsWholeUnitsSinceTheEpoch) {
  using std::chrono::milliseconds;
  const std::chrono::system_clock::time_point at{milliseconds(1'700'000'000'999)};
  EXPECT_EQ(UnixSeconds(at), 1'700'000'000);
  EXPECT_EQ(UnixMilliseconds(at), 1'700'000'000'999);
  // Before the epoch the count rounds toward zero.
  const std::chrono::system_clock::time_point before{milliseconds(-1'500)};
  // -1'500 ms is one and a half seconds before the epoch; rounding down instead would give -2.
  EXPECT_EQ(UnixSeconds(before), -1);
  EXPECT_EQ(UnixMilliseconds(before), -1'500);
}

TEST(SystemNowTest, ReadsTheSystemClock) {
  const auto low = std::chrono::system_clock::now();
  const auto now = SystemNow();
  EXPECT_LE(low, now);
  EXPECT_LE(now, std::chrono::system_clock::now());
}

}  // namespace
}  // namespace platform::time
