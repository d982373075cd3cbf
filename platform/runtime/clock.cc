/*
 * Computes deadlines that stop at the ends of the clock's range instead of overflowing.
 */
#include <limits>

#include "platform/runtime/task.h"

namespace platform::runtime {

Clock::time_point saturating_add(Clock::time_point from, Clock::duration delta) {
  using Rep = Clock::duration::rep;
  const Rep base = from.time_since_epoch().count();
  Rep sum;
  if (__builtin_add_overflow(base, delta.count(), &sum)) {
    // Overflow needs both operands of one sign, so the sign of delta tells which end was passed.
    return delta.count() > 0 ? Clock::time_point::max() : Clock::time_point::min();
  }
  return Clock::time_point(Clock::duration(sum));
}

Clock::time_point deadline_after(Clock::duration delta) {
  return saturating_add(Clock::now(), delta);
}

Clock::time_point deadline_after_millis(std::uint64_t millis) {
  using Rep = Clock::duration::rep;
  constexpr auto kTicksPerMilli =
      std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(1)).count();
  constexpr std::uint64_t kMaxMillis = std::numeric_limits<Rep>::max() / kTicksPerMilli;
  // Tested before the cast and the multiplication, which could overflow: with nanosecond ticks the
  // limit is 9223372036854 ms.
  if (millis > kMaxMillis) return kNoDeadline;
  return deadline_after(Clock::duration(static_cast<Rep>(millis) * kTicksPerMilli));
}

}  // namespace platform::runtime
