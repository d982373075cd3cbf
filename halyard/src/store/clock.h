// Time in the store: instants of the process's monotonic clock, times to live, and key
// deadlines.
//
// Clock arithmetic saturates everywhere: a deadline beyond the furthest representable instant
// is held as that instant, so a key given an enormous time to live simply never expires in
// practice. Nothing here can overflow on any input.
//
// Threading: all types are plain values. A MonotonicClock may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

namespace halyard::store {

using Instant = std::chrono::steady_clock::time_point;

// The source of "now" for expiry. The store reads it anew for every expiry test; tests inject
// a clock they move by hand.
using MonotonicClock = std::function<Instant()>;

MonotonicClock steady_clock();

// A non-negative duration of any size: whole seconds plus nanoseconds (below one second).
class TimeToLive {
 public:
  static constexpr TimeToLive seconds(std::uint64_t seconds) { return TimeToLive(seconds, 0); }
  static constexpr TimeToLive milliseconds(std::uint64_t milliseconds) {
    return TimeToLive(milliseconds / 1000,
                      static_cast<std::uint32_t>(milliseconds % 1000) * 1000000u);
  }
  // Nanoseconds of one second or more carry into the seconds, saturating.
  static constexpr TimeToLive from_parts(std::uint64_t seconds, std::uint64_t nanoseconds) {
    const std::uint64_t carry = nanoseconds / 1000000000u;
    const std::uint64_t whole = seconds > std::numeric_limits<std::uint64_t>::max() - carry
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : seconds + carry;
    return TimeToLive(whole, static_cast<std::uint32_t>(nanoseconds % 1000000000u));
  }

  constexpr std::uint64_t whole_seconds() const { return seconds_; }
  constexpr std::uint32_t subsecond_nanoseconds() const { return nanoseconds_; }

  friend constexpr bool operator==(const TimeToLive&, const TimeToLive&) = default;

 private:
  constexpr TimeToLive(std::uint64_t seconds, std::uint32_t nanoseconds)
      : seconds_(seconds), nanoseconds_(nanoseconds) {}

  std::uint64_t seconds_;
  std::uint32_t nanoseconds_;
};

// now + ttl, or the furthest representable instant when that lies beyond it.
Instant saturating_deadline(Instant now, TimeToLive ttl);

// A key's deadline, or none. Eight bytes: "none" is written as the smallest instant, which no
// deadline can take because every deadline is some reading of the clock plus a non-negative
// time to live (at() moves the smallest instant one tick later).
class Deadline {
 public:
  constexpr Deadline() = default;
  static constexpr Deadline none() { return Deadline(); }
  static constexpr Deadline at(Instant instant) {
    const auto ticks = instant.time_since_epoch().count();
    return Deadline(ticks == kNone ? kNone + 1 : ticks);
  }

  constexpr bool is_set() const { return ticks_ != kNone; }
  // REQUIRES: is_set().
  constexpr Instant instant() const { return Instant(Instant::duration(ticks_)); }
  // Expired at `now` when set and `now` is equal to or later than it.
  constexpr bool has_passed(Instant now) const {
    return is_set() && now.time_since_epoch().count() >= ticks_;
  }

  friend constexpr bool operator==(const Deadline&, const Deadline&) = default;

 private:
  using Ticks = Instant::duration::rep;
  static constexpr Ticks kNone = std::numeric_limits<Ticks>::min();

  constexpr explicit Deadline(Ticks ticks) : ticks_(ticks) {}

  Ticks ticks_ = kNone;
};

static_assert(sizeof(Deadline) == 8);

}  // namespace halyard::store
