/*
 * Checks that failures are joined in their order with "; " between them, that an empty list gives
 * an empty string, and that a failure which itself holds "; " goes in as it is.
 */
#include "platform/text/failures.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(JoinFailuresTest, TellsEachFailureInItsOrder) {
  const struct {
    std::vector<std::string> failures;
    std::string joined;
  } cases[] = {
      {{}, ""},
      {{"remove /a: Permission denied"}, "remove /a: Permission denied"},
      {{"remove /a: Permission denied", "open /b: No such file or directory", "x; y"},
       "remove /a: Permission denied; open /b: No such file or directory; x; y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined);
    EXPECT_EQ(JoinFailures(c.failures), c.joined);
  }
}

}  // namespace
}  // namespace platform::text
