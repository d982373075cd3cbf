// When a transfer's progress calls ask the system for its sockets' count, and what they take
// for a byte moved. The calls' times are made up, so nothing here waits.

#include "platform/http/progress_watch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace platform::http {
namespace {

using std::chrono_literals::operator""ms;
using Clock = ProgressWatch::Clock;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours{1};

// One progress call: when it comes, the library's counts and the sockets' count then, and
// what the call must give and whether it must ask the sockets.
struct Call {
  std::chrono::milliseconds at;
  std::int64_t downloaded;
  std::int64_t uploaded;
  std::uint64_t socket_bytes;
  bool moved;
  bool asks;
};

template <std::size_t N>
void Replay(const Call (&calls)[N]) {
  ProgressWatch watch;
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    int asked = 0;
    const bool moved =
        watch.Moved(kStart + calls[i].at, calls[i].downloaded, calls[i].uploaded, [&] {
          ++asked;
          return calls[i].socket_bytes;
        });
    EXPECT_EQ(moved, calls[i].moved);
    EXPECT_EQ(asked, calls[i].asks ? 1 : 0);
  }
}

// The library calls twice on each pass over a transfer, the second time with the counts of the
// first: an 8 MiB upload in 64 KiB writes and then a download of as many reads, however slow,
// ask the sockets not once, however much the sockets move meanwhile.
TEST(ProgressWatchTest, LibraryCountsThatKeepMovingNeverAskTheSockets) {
  ProgressWatch watch;
  int asked = 0;
  std::uint64_t socket_bytes = 0;
  const auto sockets = [&] {
    ++asked;
    return socket_bytes;
  };
  Clock::time_point now = kStart;
  constexpr std::int64_t kStep = 64 << 10;
  constexpr std::int64_t kUpload = std::int64_t{8} << 20;
  for (std::int64_t sent = kStep; sent <= kUpload; sent += kStep) {
    now += 50ms;
    socket_bytes += kStep;
    EXPECT_TRUE(watch.Moved(now, 0, sent, sockets));
    EXPECT_FALSE(watch.Moved(now, 0, sent, sockets));
  }
  for (std::int64_t received = kStep; received <= kUpload; received += kStep) {
    now += 50ms;
    socket_bytes += kStep;
    EXPECT_TRUE(watch.Moved(now, received, kUpload, sockets));
    EXPECT_FALSE(watch.Moved(now + 1ms, received, kUpload, sockets));
  }
  EXPECT_EQ(asked, 0);
}

TEST(ProgressWatchTest, StillLibraryCountsAskTheSockets) {
  static_assert(ProgressWatch::kStillBeforeAsking == 100ms);
  Replay({
      // The first call after the connection is set up sees the handshake's bytes.
      {0ms, 0, 0, 500, true, true},
      // Nothing moved at all.
      {1000ms, 0, 0, 500, false, true},
      // A status line creeping in: only the sockets see it.
      {1250ms, 0, 0, 501, true, true},
      {1500ms, 0, 0, 502, true, true},
      {2500ms, 0, 0, 502, false, true},
      // The request's body goes out: the sockets are not asked meanwhile, nor at the second
      // call of a pass.
      {2600ms, 0, 100, 900, true, false},
      {2600ms, 0, 100, 900, false, false},
      {2650ms, 0, 200, 1000, true, false},
      {2699ms, 0, 200, 1050, false, false},
      // The peer takes the last bytes from the send buffer: seen at the first call that asks,
      // against the count asked before the body went out.
      {2750ms, 0, 200, 1100, true, true},
      {3750ms, 0, 200, 1100, false, true},
      // The answer's body arrives, then stops: the next call asks and sees its bytes, the one
      // after finds the sockets still.
      {3800ms, 7, 200, 1200, true, false},
      {3800ms, 7, 200, 1200, false, false},
      {4800ms, 7, 200, 1200, true, true},
      {5800ms, 7, 200, 1200, false, true},
  });
}

}  // namespace
}  // namespace platform::http
