#include "platform/python/taken.h"

#include <Python.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/python/interpreter_lock.h"

namespace platform::python {
namespace {

struct Counted {
  int given_back = 0;
  Taken take() {
    return Taken([this] { ++given_back; });
  }
};

TEST(TakenTest, GoesBackOnceUnlessClaimed) {
  Counted dropped, claimed, withdrawn, moved;
  { Taken taken = dropped.take(); }
  {
    Taken taken = claimed.take();
    EXPECT_TRUE(taken.claim());
    EXPECT_TRUE(taken.claim()) << "a second read finds it its own still";
  }
  {
    Taken taken = withdrawn.take();
    EXPECT_TRUE(taken.claim());
    taken.withdraw_claim();
    taken.give_back();
    taken.give_back();
    EXPECT_TRUE(!taken.claim()) << "what went back cannot be claimed";
  }
  {
    Taken first = moved.take();
    Taken second = std::move(first);
    first = Taken();
    EXPECT_EQ(moved.given_back, 0) << "a moved-from Taken holds nothing";
  }
  EXPECT_EQ(dropped.given_back, 1);
  EXPECT_EQ(claimed.given_back, 0);
  EXPECT_EQ(withdrawn.given_back, 1);
  EXPECT_EQ(moved.given_back, 1);
}

struct Owner {
  int given_back = 0;
  Taken take(int what) {
    return Taken([this] { ++given_back; }, this, what);
  }
};

// What a save of the owner sees of its Takens, which stay as they were.
std::vector<int> seen_by_a_save(const Owner& owner) {
  std::vector<int> seen;
  save_with_takes(
      &owner, [&](const std::any& what) { seen.push_back(std::any_cast<int>(what)); }, [] {});
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(TakenTest, ASaveSeesWhatIsHeldForItsOwnerAndLeavesItHeld) {
  Owner saved, other;
  Taken held = saved.take(1);
  Taken claimed = saved.take(2);
  Taken withdrawn = saved.take(3);
  Taken elsewhere = other.take(4);
  ASSERT_TRUE(claimed.claim());
  ASSERT_TRUE(withdrawn.claim());
  withdrawn.withdraw_claim();
  EXPECT_EQ(seen_by_a_save(saved), (std::vector<int>{1, 3}));
  EXPECT_EQ(seen_by_a_save(other), (std::vector<int>{4}));
  EXPECT_EQ(saved.given_back + other.given_back, 0) << "a save gives nothing back";
  EXPECT_TRUE(held.claim()) << "what a save saw is still its reader's";
  {
    const TakeWindow window;  // open as at any other time
  }
  withdrawn.give_back();
  EXPECT_EQ(saved.given_back, 1);
  EXPECT_EQ(seen_by_a_save(saved), std::vector<int>{}) << "held claimed, withdrawn given back";
}

// A give-back while a save runs does not wait for it: it is carried out once the save is over.
TEST(TakenTest, AGiveBackDuringASaveComesAfterIt) {
  Owner owner;
  Taken taken = owner.take(1);
  int given_back_during_save = -1;
  save_with_takes(
      &owner, [](const std::any&) {},
      [&] {
        std::thread([&] { taken.give_back(); }).join();
        given_back_during_save = owner.given_back;
      });
  EXPECT_EQ(given_back_during_save, 0);
  EXPECT_EQ(owner.given_back, 1);
}

// Two threads save at once while a take window is open: each waits for it, or for its turn,
// without the interpreter lock. The window closes only once the second save has begun and given
// the lock up (a thread that takes the lock then finds it begun), so a save that waited for its
// turn under the lock would keep the first from taking it back, for ever.
TEST(TakenTest, TwoSavesAtOnceBothRun) {
  Owner owner;
  Taken held = owner.take(1);
  std::atomic<bool> window_open{false};
  std::atomic<bool> second_begun{false};  // set under the interpreter lock
  std::vector<int> second_saw;
  std::thread window([&] {
    std::optional<TakeWindow> open(std::in_place);
    window_open = true;
    for (bool begun = false; !begun; std::this_thread::yield()) {
      const AttachedScope attached;
      begun = second_begun;
    }
    open.reset();
  });
  while (!window_open) std::this_thread::yield();
  std::thread second([&] {
    const AttachedScope attached;
    second_begun = true;
    second_saw = seen_by_a_save(owner);
  });
  EXPECT_EQ(seen_by_a_save(owner), std::vector<int>{1});
  {
    const int depth = std::exchange(detail::lock_depth, 0);
    Py_BEGIN_ALLOW_THREADS;
    second.join();
    window.join();
    Py_END_ALLOW_THREADS;
    detail::lock_depth = depth;
  }
  EXPECT_EQ(second_saw, std::vector<int>{1});
  EXPECT_EQ(owner.given_back, 0);
}

// A child forked by a thread inside a take window: that thread leaves the window in the child
// too, and the child's saves then run. A guard ends a child that hangs instead.
TEST(TakenTest, AChildForkedInsideATakeWindowSaves) {
  Owner owner;
  std::optional<TakeWindow> window(std::in_place);
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    window.reset();
    { const TakeWindow another; }
    Taken own = owner.take(2);
    std::_Exit(seen_by_a_save(owner) == std::vector<int>{2} ? 0 : 1);
  }
  window.reset();
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(seen_by_a_save(owner), std::vector<int>{});
}

// 0 when a child made by fork() holds nothing of what its parent held: a Taken of the parent
// stays readable there but never goes back, and no save of the child sees it.
int child_status(Taken& inherited, Owner& owner) {
  Taken own = owner.take(2);
  const bool right = seen_by_a_save(owner) == std::vector<int>{2} && inherited.claim();
  inherited.give_back();
  own.give_back();
  return right && owner.given_back == 1 ? 0 : 1;
}

TEST(TakenTest, AForkedChildStartsWithNoTakes) {
  Owner owner;
  Taken inherited = owner.take(1);
  const pid_t child = fork();
  if (child == 0) std::_Exit(child_status(inherited, owner));
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(seen_by_a_save(owner), std::vector<int>{1}) << "the parent's own stays held";
  inherited.give_back();
  EXPECT_EQ(owner.given_back, 1);
}

}  // namespace
}  // namespace platform::python
