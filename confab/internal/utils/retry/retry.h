// Running an operation again after a failure, with exponential back-off and jitter, until it
// succeeds, a predicate calls the failure final, the attempts are used up or the context is
// cancelled.
//
// Threading: Do runs on the caller's thread and blocks it during waits; it keeps no state
// between calls. The jitter draws from one process-wide pseudo-random source under a lock.
#pragma once

#include <chrono>
#include <functional>

#include <tl/expected.hpp>

#include "confab/internal/context/context.h"
#include "confab/internal/exception/exception.h"

namespace confab::internal::utils::retry {

using exception::Error;

struct Options {
  // Retries after the first attempt: at most MaxRetries + 1 attempts.
  int MaxRetries = 0;
  // The wait after the first failure.
  std::chrono::nanoseconds InitialDelay{0};
  // Upper bound of every wait.
  std::chrono::nanoseconds MaxDelay{0};
  // Growth of the wait per retry.
  double Multiplier = 0;
  // Spreads each wait by a random factor in [0.75, 1.25).
  bool Jitter = false;
  // True: the failure may be retried; false: it is final. Empty: every failure may be retried.
  std::function<bool(const Error&)> RetryIf;

  // Replaces unusable values: an InitialDelay of 0 or less by 100 ms, a MaxDelay of 0 or less
  // by 30 s, a Multiplier of 1 or less by 2.0.
  void applyDefaults();
};

// The one shared option set: 3 retries, first wait 100 ms, factor 2, at most 3 s, with jitter.
// Callers copy it and may set their own RetryIf.
inline const Options DefaultOptions{
    3, std::chrono::milliseconds(100), std::chrono::seconds(3), 2.0, true, {}};

// The detail of the error Do gives when every attempt failed. That error's text is the last
// failure's text and its cause is the last failure, so matching along the chain sees it.
struct ErrMaxAttemptsReached {
  int Attempts = 0;
  Error Err;
};

using Operation = std::function<tl::expected<void, Error>(const context::Context&)>;

// Runs `operation` until it succeeds (no error), RetryIf rejects a failure (that failure itself
// is given, not wrapped), MaxRetries + 1 attempts failed (an error with ErrMaxAttemptsReached)
// or the context is cancelled during a wait (the context's error, no further attempt). A
// negative MaxRetries counts as 0. A running attempt is never interrupted.
tl::expected<void, Error> Do(const context::Context& ctx, const Operation& operation,
                             Options options);

// The wait before retry `index` (0 after the first failure): InitialDelay times Multiplier to
// the power `index`, times the jitter factor when Jitter is set, then bounded by MaxDelay and
// cut to whole nanoseconds.
std::chrono::nanoseconds calcDelay(std::chrono::nanoseconds initial, std::chrono::nanoseconds max,
                                   bool jitter, int index, double multiplier);

}  // namespace confab::internal::utils::retry
