// The runtime in a child made by fork(): new workers on first use, the parent's waiters and
// tasks left behind untouched, every runtime lock free in the child even when another thread
// held it as the fork began, and an object made once that another thread was making then made
// anew there. Each child reports through its exit status.
#include "platform/runtime/fork.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/runtime/broadcast.h"
#include "platform/runtime/made_once.h"
#include "platform/runtime/oneshot.h"
#include "platform/runtime/scheduler.h"
#include "platform/runtime/wake_signal.h"

namespace platform::runtime {
namespace {

using namespace std::chrono_literals;

// The address sanitizer's allocator is not fork-safe while other threads allocate: a child can
// hang in its first allocation, whatever the runtime does, so these run in the plain build only.
class Fork : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "fork under the address sanitizer";
#endif
  }
};

// The exit status of the child `pid`; a child that does not finish within 20 s is killed and
// counts as failed (98).
int wait_for_child(pid_t pid) {
  for (int waited_ms = 0; waited_ms < 20000; waited_ms += 5) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    std::this_thread::sleep_for(5ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 98;
}

// Runs `child` in a forked child; its exit status is 0 when it gave true.
int in_child(const std::function<bool()>& child) {
  const pid_t pid = fork();
  if (pid == 0) _exit(child() ? 0 : 1);
  return wait_for_child(pid);
}

// Forks from a thread of the parent's other than its first: in the child, `first` runs on that
// thread, the child's only one, and the child ends as its threads end, through no exit call (a
// failed check calls _exit(1)).
int in_child_of_a_thread(const std::function<void()>& first) {
  pid_t pid = -1;
  std::thread([&] {
    pid = fork();
    if (pid == 0) first();
  }).join();
  return wait_for_child(pid);
}

void expect_in_child(bool check) {
  if (!check) _exit(1);
}

void use_the_runtime() {
  expect_in_child(spawn_call([] { return 4; }).block() == 4);
}

// The second thread waits for the first to end, then ends itself.
std::function<void()> outlived_by_a_thread(bool first_uses_runtime) {
  return [first_uses_runtime] {
    if (first_uses_runtime) use_the_runtime();
    const pthread_t first = pthread_self();
    std::thread([first] {
      expect_in_child(pthread_join(first, nullptr) == 0);
      use_the_runtime();
    }).detach();
  };
}

// The waiter is armed before the task starts, so a firing after the spawn always reaches it.
Task<int> fired_after(WakeSignal::Waiter waiter) {
  co_await waiter.wait();
  co_return 7;
}

TEST_F(Fork, TheChildStartsItsOwnWorkersAndLeavesTheParentsWaitersBehind) {
  WakeSignal signal;
  auto parent_wait = spawn(fired_after(signal.arm()));  // armed in the parent before the fork
  const std::uint64_t generation = fork_generation();

  EXPECT_EQ(in_child([&] {
              if (fork_generation() != generation + 1) return false;
              if (on_worker_thread()) return false;
              parent_wait.abort();  // a parent's task: nothing to do here
              signal.fire();        // nobody of the child waits yet
              auto child_wait = spawn(fired_after(signal.arm()));
              signal.fire();
              auto joined = child_wait.block();
              return joined.has_value() && *joined == 7 && !parent_wait.is_finished();
            }),
            0);

  signal.fire();
  auto joined = parent_wait.block();
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, 7);
}

TEST_F(Fork, ABlockedThreadOfTheParentDoesNotHoldTheChildsSignal) {
  WakeSignal signal;
  auto parent_waiter = signal.arm();
  std::thread blocked([&] { parent_waiter.block_until(kNoDeadline); });
  std::this_thread::sleep_for(20ms);

  EXPECT_EQ(in_child([&] {
              auto waiter = signal.arm();
              std::thread firer([&] {
                std::this_thread::sleep_for(10ms);
                signal.fire();
              });
              const bool fired = waiter.block_until(deadline_after(5s)) == WakeOutcome::kFired;
              firer.join();
              return fired;
            }),
            0);

  signal.fire();
  blocked.join();
}

template <typename Lock>
void expect_free_in_child_when_held_at_fork(Lock& lock) {
  std::atomic<bool> held{false};
  std::thread holder([&] {
    std::scoped_lock hold(lock);
    held = true;
    std::this_thread::sleep_for(50ms);  // the fork begins meanwhile and waits for the release
  });
  while (!held) std::this_thread::yield();
  EXPECT_EQ(in_child([&] {
              if (!lock.try_lock()) return false;
              lock.unlock();
              return true;
            }),
            0);
  holder.join();
}

TEST_F(Fork, LocksHeldAsTheForkBeginsAreFreeInTheChild) {
  ForkSafeMutex inner;
  expect_free_in_child_when_held_at_fork(inner);
  ForkSafeSharedMutex outer;
  expect_free_in_child_when_held_at_fork(outer);
}

TEST_F(Fork, ChannelsWorkInTheChild) {
  BroadcastSender<int> sender(4);
  auto receiver = sender.subscribe();
  auto parent_receive = spawn(receiver.receive());  // the parent's listener, suspended
  std::this_thread::sleep_for(20ms);

  EXPECT_EQ(in_child([&] {
              auto mine = sender.subscribe();
              auto child_receive = spawn(mine.receive());
              std::this_thread::sleep_for(10ms);
              sender.send(5);
              auto got = child_receive.block();
              auto [one_sender, one_receiver] = make_oneshot<int>();
              auto waiting = spawn(one_receiver.receive());
              one_sender.send(9);
              auto sent = waiting.block();
              return got && *got && **got == 5 && sent && *sent == 9;
            }),
            0);

  sender.send(3);
  auto got = parent_receive.block();
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, 3);
}

TEST_F(Fork, RestartHooksRunWhenTheChildFirstUsesTheRuntime) {
  static std::atomic<int> restarts{0};
  static const bool registered = [] {
    on_restart_after_fork([] { restarts.fetch_add(1); });
    return true;
  }();
  ASSERT_TRUE(registered);
  spawn_call([] { return 0; }).block();  // the parent's workers exist

  EXPECT_EQ(in_child([] {
              if (restarts.load() != 0) return false;
              spawn_call([] { return 0; }).block();
              spawn_call([] { return 0; }).block();
              return restarts.load() == 1;
            }),
            0);
  EXPECT_EQ(restarts.load(), 0);
}

TEST_F(Fork, RestartInChildRunsTheRestartHooksAtOnce) {
  static std::atomic<int> restarts{0};
  static std::atomic<bool> ran_on_worker{false};
  static const bool registered = [] {
    on_restart_after_fork([] {
      restarts.fetch_add(1);
      spawn_call([] { ran_on_worker = on_worker_thread(); });
    });
    return true;
  }();
  ASSERT_TRUE(registered);
  spawn_call([] { return 0; }).block();  // the parent's workers exist
  restart_in_child();                    // not a child: nothing to restart
  EXPECT_EQ(restarts.load(), 0);

  EXPECT_EQ(in_child([] {
              restart_in_child();
              if (restarts.load() != 1) return false;
              restart_in_child();  // running already
              spawn_call([] { return 0; }).block();
              while (!ran_on_worker) std::this_thread::yield();
              return restarts.load() == 1;
            }),
            0);
  EXPECT_EQ(restarts.load(), 0);
}

TEST_F(Fork, AChildForkedFromAThreadEndsWithItsLastThread) {
  spawn_call([] { return 0; }).block();  // the parent's workers exist
  // The workers, running or started only once the first thread is gone, keep no child alive.
  const struct {
    const char* name;
    std::function<void()> first;
  } cases[] = {
      {"the runtime used, then the thread returns", use_the_runtime},
      {"the runtime used, then a later thread ends", outlived_by_a_thread(true)},
      {"the runtime first used by a later thread", outlived_by_a_thread(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in_child_of_a_thread(c.first), 0);
  }
}

// The parent's thread is held inside the making as the child is forked, so the child finds the
// making under way by a thread it does not have.
TEST_F(Fork, AMakingAForkCaughtHalfDoneIsMadeAnewInTheChild) {
  static constinit MadeOnce<int> made;
  std::atomic<bool> inside{false};
  std::atomic<bool> let_go{false};
  std::thread maker([&] {
    made.get([&] {
      inside = true;
      while (!let_go) std::this_thread::yield();
      return new int(1);
    });
  });
  while (!inside) std::this_thread::yield();

  EXPECT_EQ(in_child([] { return made.get([] { return new int(2); }) == 2; }), 0);

  let_go = true;
  maker.join();
  EXPECT_EQ(made.get([] { return new int(3); }), 1);
  // Made before the fork, it is the child's too.
  EXPECT_EQ(in_child([] { return made.get([] { return new int(4); }) == 1; }), 0);
}

TEST(MadeOnce, ThreadsOfOneProcessShareOneMaking) {
  static constinit MadeOnce<int> made;
  std::atomic<int> makings{0};
  std::atomic<bool> go{false};
  std::vector<const int*> got(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      got[i] = &made.get([&] {
        makings.fetch_add(1);
        return new int(5);
      });
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(makings.load(), 1);
  for (const int* object : got) EXPECT_EQ(object, got[0]);
}

TEST(MadeOnce, AMakingThatThrowsIsTriedAgain) {
  static constinit MadeOnce<int> made;
  EXPECT_THROW(made.get([]() -> int* { throw std::runtime_error("no room"); }), std::runtime_error);
  EXPECT_EQ(made.get([] { return new int(6); }), 6);
}

}  // namespace
}  // namespace platform::runtime
