#include "halyard/src/store/clock.h"

namespace halyard::store {

MonotonicClock steady_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

std::optional<TimeToLive> TimeToLive::from_float_seconds(double seconds) {
  // 2^64 is exactly representable; every double below it converts to std::uint64_t safely.
  constexpr double kLimit = 18446744073709551616.0;
  if (!(seconds >= 0.0) || seconds >= kLimit) return std::nullopt;
  const auto whole = static_cast<std::uint64_t>(seconds);
  const double fraction = seconds - static_cast<double>(whole);
  // A double above 2^53 has no fraction; below it the subtraction is exact. Clamp anyway so that
  // rounding can never give a full second.
  const auto nanoseconds = static_cast<std::uint64_t>(fraction * 1e9);
  return from_parts(whole, nanoseconds > 999999999u ? 999999999u : nanoseconds);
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
