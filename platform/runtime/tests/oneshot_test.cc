/*
 * Sends on or drops one end of a one-shot channel and checks what the other end sees: the value
 * after a send, an empty optional after a dropped sender, and false from a send whose receiver is
 * gone. The four parameterized cases cross send or drop with a receiver that blocks the test
 * thread or awaits inside a spawned task. The last test sends from a second thread.
 */
#include "platform/runtime/oneshot.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/runtime/scheduler.h"
#include "platform/runtime/tests/run_task.h"

namespace platform::runtime {
namespace {

using testing::run_task;

Task<std::optional<std::string>> receive_in_task(OneShotReceiver<std::string> receiver) {
  co_return co_await receiver.receive();
}

struct OneShotCase {
  const char* name;
  bool send;                  // send "hello", else drop the sender
  bool receiver_waits_first;  // the receiving task is suspended before the sender acts
  std::optional<std::string> expected;

  friend void PrintTo(const OneShotCase& c, std::ostream* os) { *os << c.name; }
};

class OneShotCompletion : public ::testing::TestWithParam<OneShotCase> {};

TEST_P(OneShotCompletion, CompletesOnSendOrDrop) {
  const auto& c = GetParam();
  auto [sender, receiver] = make_oneshot<std::string>();
  EXPECT_FALSE(receiver.is_complete());
  // The init-capture gives the lambda an ordinary reference to sender, since a structured binding
  // is not a variable that every language mode lets a lambda capture.
  auto act = [&, &sender = sender] {
    if (c.send) {
      EXPECT_TRUE(sender.send("hello"));
    } else {
      auto dropped = std::move(sender);
    }
  };
  if (c.receiver_waits_first) {
    auto task = spawn(receive_in_task(std::move(receiver)));
    act();
    auto got = task.block();
    // Two layers meet here: the outer one tells that the task ended normally, the inner one is
    // what the channel gave. A dropped sender therefore passes this line too and holds nullopt.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  } else {
    act();
    EXPECT_TRUE(receiver.is_complete());
    EXPECT_EQ(receiver.block_receive(), c.expected);
    EXPECT_EQ(receiver.block_receive(), std::nullopt) << "the value is handed out once";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneShotCompletion,
    ::testing::Values(OneShotCase{"SendBeforeReceive", true, false, "hello"},
                      OneShotCase{"SendWhileReceiving", true, true, "hello"},
                      OneShotCase{"DropBeforeReceive", false, false, std::nullopt},
                      OneShotCase{"DropWhileReceiving", false, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OneShot, SendToDroppedReceiverReportsItAndReleasesTheValue) {
  auto [sender, receiver] = make_oneshot<std::shared_ptr<int>>();
  { auto dropped = std::move(receiver); }
  auto value = std::make_shared<int>(7);
  EXPECT_FALSE(sender.send(value));
  EXPECT_FALSE(sender.send(value)) << "a used sender sends nothing";
  // The local pointer must be the sole owner again after two failed sends.
  EXPECT_EQ(value.use_count(), 1) << "nobody may keep a value that cannot be received";
}

TEST(OneShot, SendFromAnotherThreadWakesBlockedThread) {
  auto [sender, receiver] = make_oneshot<int>();
  std::thread sending([&, &sender = sender] { sender.send(5); });
  EXPECT_EQ(receiver.block_receive(), 5);
  sending.join();
}

}  // namespace
}  // namespace platform::runtime
