/*
 * Repeats an operation with growing waits until it succeeds or there is a reason to stop. Do first
 * repairs its own copy of the options, then after each failure asks the predicate, checks the
 * attempt count and sleeps, in that order. calcDelay works out each wait from the retry index
 * alone, so no running delay is carried along.
 */
#include "confab/internal/utils/retry/retry.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace confab::internal::utils::retry {
namespace {

// A pseudo-random number in [0, 1) from the process-wide source.
double NextUnit() {
  static std::mutex mutex;
  static std::mt19937_64 source{std::random_device{}()};
  std::scoped_lock lock(mutex);
  return std::uniform_real_distribution<double>(0.0, 1.0)(source);
}

}  // namespace

void Options::applyDefaults() {
  if (InitialDelay <= std::chrono::nanoseconds::zero()) {
    InitialDelay = std::chrono::milliseconds(100);
  }
  if (MaxDelay <= std::chrono::nanoseconds::zero()) MaxDelay = std::chrono::seconds(30);
  // Written as a negation so that NaN, which fails every comparison, is replaced as well.
  if (!(Multiplier > 1)) Multiplier = 2.0;
}

std::chrono::nanoseconds calcDelay(std::chrono::nanoseconds initial, std::chrono::nanoseconds max,
                                   bool jitter, int index, double multiplier) {
  // With 100 ms, factor 2 and a 3 s bound, indexes 0 to 5 give 100, 200, 400, 800, 1600 and 3000
  // ms without jitter, the last cut from 3200.
  double delay = static_cast<double>(initial.count()) * std::pow(multiplier, index);
  // Applied before the bound, so jitter cannot push a wait past the maximum.
  if (jitter) delay *= 0.75 + 0.5 * NextUnit();
  // Compared as doubles first, so a wait beyond the integer range is never converted.
  if (!(delay < static_cast<double>(max.count()))) return max;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(delay));
}

tl::expected<void, Error> Do(const context::Context& ctx, const Operation& operation,
                             Options options) {
  options.applyDefaults();
  const int max_retries = std::max(options.MaxRetries, 0);
  for (int index = 0;; ++index) {
    auto attempt = operation(ctx);
    if (attempt) return {};
    const Error& failure = attempt.error();
    // Asked before the count is checked, so a final failure on the last attempt is returned
    // unwrapped.
    if (options.RetryIf && !options.RetryIf(failure)) return tl::unexpected(failure);
    // The index starts at 0: with 3 retries the fourth failure has index 3 and returns without
    // another wait.
    if (index == max_retries) {
      return tl::unexpected(Error::WithDetail(
          failure.Message(), ErrMaxAttemptsReached{max_retries + 1, failure}, failure));
    }
    const auto wait = calcDelay(options.InitialDelay, options.MaxDelay, options.Jitter, index,
                                options.Multiplier);
    if (auto cancelled = ctx.Sleep(wait)) return tl::unexpected(*cancelled);
  }
}

}  // namespace confab::internal::utils::retry
