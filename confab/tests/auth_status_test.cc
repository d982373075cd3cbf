/*
 * Checks the text for the time left over a table of durations.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "confab/cmd/auth/status.h"

namespace confab::cmd::auth {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(FormatDuration, ShowsDaysHoursAndMinutesButNeverSeconds) {
  // Units below the leading one are shown even when zero, as in "1d 0h 0m". Seconds are cut, not
  // rounded: 59 min 59 s gives "59m".
  const struct {
    seconds left;
    const char* text;
  } cases[] = {
      {hours(24 * 3) + hours(4) + minutes(5), "3d 4h 5m"},
      {hours(24), "1d 0h 0m"},
      {hours(2), "2h 0m"},
      {minutes(59) + seconds(59), "59m"},
      {seconds(59), "0m"},
      {seconds(0), "0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatDuration(c.left), c.text);
  }
}

}  // namespace
}  // namespace confab::cmd::auth
