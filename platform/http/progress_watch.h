// Tells, at each progress call of a transfer, whether a byte moved either way: the library's
// counts of body bytes received and sent, and once those have stood still for a while, the
// count of the connection's sockets (ConnectionTraffic), which sees what the library's counts
// miss (framing, a line not ended yet, bytes the peer takes from a send buffer) but costs the
// system a call per socket. A moving library count is a byte moved already, so while the
// library's counts keep moving the sockets are not asked at all. When they are asked, their
// count is compared with the one asked last, so bytes they moved meanwhile are seen then: the
// time without a byte may start up to a call later than the last byte, never earlier. Internal
// to platform/http.
//
// Threading: belongs to one transfer, used on the thread running it.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::http {

class ProgressWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // How long the library's counts stand still before the sockets are asked: longer than the
  // pause between the calls of one pass over a transfer, which come in pairs, and shorter than
  // any stall bound (whole seconds), so that no call that could judge a transfer stalled goes
  // without asking them.
  static constexpr std::chrono::milliseconds kStillBeforeAsking{100};

  // Whether this call sees a byte moved: the library's counts differ from the call before's, or
  // the sockets' count from the one asked last. `socket_bytes()` gives the sockets' count now;
  // it is called only when `downloaded` and `uploaded` have not moved for kStillBeforeAsking.
  template <typename SocketBytes>
  bool Moved(Clock::time_point now, std::int64_t downloaded, std::int64_t uploaded,
             SocketBytes&& socket_bytes) {
    if (downloaded != downloaded_ || uploaded != uploaded_) {
      downloaded_ = downloaded;
      uploaded_ = uploaded;
      library_moved_ = now;
      return true;
    }
    if (library_moved_ + kStillBeforeAsking > now) return false;
    const std::uint64_t count = socket_bytes();
    const bool moved = count != socket_bytes_;
    socket_bytes_ = count;
    return moved;
  }

 private:
  std::int64_t downloaded_ = 0;
  std::int64_t uploaded_ = 0;
  // Never, until the library's counts first move.
  Clock::time_point library_moved_ = Clock::time_point::min();
  std::uint64_t socket_bytes_ = 0;
};

}  // namespace platform::http
