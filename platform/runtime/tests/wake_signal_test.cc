#include "platform/runtime/wake_signal.h"

#include <gtest/gtest.h>

#include "platform/runtime/broadcast.h"
#include "platform/runtime/oneshot.h"
#include "platform/runtime/scheduler.h"

namespace platform::runtime {
namespace {

TEST(WakeSignal, FiringBeforeArmIsLost) {
  WakeSignal signal;
  signal.fire();
  auto waiter = signal.arm();
  EXPECT_FALSE(waiter.fired());
  signal.fire();
  EXPECT_TRUE(waiter.fired());
}

}  // namespace
}  // namespace platform::runtime
