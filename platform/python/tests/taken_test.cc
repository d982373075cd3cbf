#include "platform/python/taken.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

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

// 0 when the exit gives back what is held, keeps what was claimed, and closes the ledger.
int exit_status() {
  Counted held, claimed, withdrawn_later;
  Taken kept = held.take();
  Taken read = claimed.take();
  Taken withdrawn = withdrawn_later.take();
  const bool read_claimed = read.claim() && withdrawn.claim();
  give_back_all_taken();
  const bool kept_claimable = kept.claim();
  withdrawn.withdraw_claim();  // nothing will give it back later: at once
  const TakeWindow window;
  const bool right = read_claimed && !kept_claimable && held.given_back == 1 &&
                     claimed.given_back == 0 && withdrawn_later.given_back == 1 && !window.open();
  return right ? 0 : 1;
}

// The ledger closes once per process, so this runs in a child of its own.
TEST(TakenTest, TheExitGivesBackWhatIsHeldAndClosesTheLedger) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(exit_status()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform::python
