#include "halyard/src/store/clock.h"

namespace halyard::store {

MonotonicClock steady_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

Instant saturating_deadline(Instant now, TimeToLive ttl) {
  using Ticks = Instant::duration::rep;
  static_assert(std::ratio_equal_v<Instant::period, std::nano>);
  constexpr Ticks kMax = std::numeric_limits<Ticks>::max();
  constexpr std::uint64_t kNanosPerSecond = 1000000000u;

  const Ticks start = now.time_since_epoch().count();
  // Room left before the furthest instant, in nanoseconds. Unsigned arithmetic is modular, so
  // this is exact for a negative start too (the result is at most 2^64 - 1).
  const std::uint64_t room = static_cast<std::uint64_t>(kMax) - static_cast<std::uint64_t>(start);
  if (ttl.whole_seconds() > room / kNanosPerSecond) return Instant::max();
  const std::uint64_t span = ttl.whole_seconds() * kNanosPerSecond + ttl.subsecond_nanoseconds();
  if (span > room) return Instant::max();
  // start + span <= kMax here; the modular unsigned sum is that exact value.
  return Instant(Instant::duration(static_cast<Ticks>(static_cast<std::uint64_t>(start) + span)));
}

}  // namespace halyard::store
