#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/os/os.h"

namespace platform::os {
namespace {

TEST(CoreFilesTest, BothLimitsBecomeZero) {
  ASSERT_TRUE(DisableCoreFiles().has_value());
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, 0u);
  EXPECT_EQ(limit.rlim_max, 0u);
  // Once the hard limit is zero, asking again still succeeds.
  EXPECT_TRUE(DisableCoreFiles().has_value());
}

TEST(DesktopShellTest, NeverOutsideWindows) { EXPECT_FALSE(IsStartedFromDesktopShell()); }

}  // namespace
}  // namespace platform::os
