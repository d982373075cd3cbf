// Coroutine tasks and the clock they wait on.
//
// A `Task<T>` is a coroutine that produces a T. It starts only when another task awaits it
// (`co_await f()`) or when it is handed to `spawn` (scheduler.h). Threading: a task runs on one
// worker at a time but may resume on a different worker after every suspension, so it must not
// hold a std::mutex (or any thread-affine lock) across a `co_await`. A task that is aborted sees
// the operation it awaits throw; its destructors run as usual.
//
// Write coroutines as free functions or member functions taking their inputs by value: a
// coroutine lambda's captures live in the lambda object, not in the coroutine frame.
//
// Compiler trap (g++ 12): when a `co_await` expression throws (an aborted wait does), temporaries
// created inside that expression are destroyed twice. Keep values with destructors (shared
// pointers, strings, lambdas capturing them) in named locals, and pass only those, references or
// plain values into the awaited call.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_awaitable.hpp>

namespace platform::runtime {

template <typename T = void>
using Task = asio::awaitable<T>;

// The monotonic clock of every deadline in the runtime; changing the wall clock moves nothing.
using Clock = std::chrono::steady_clock;

// Clock arithmetic saturates: a deadline past the furthest representable instant is held as that
// instant, which in practice never comes. Negative durations are allowed and clamp at the low end.
Clock::time_point saturating_add(Clock::time_point from, Clock::duration delta);
Clock::time_point deadline_after(Clock::duration delta);
Clock::time_point deadline_after_millis(std::uint64_t millis);

inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Runs both tasks side by side on the caller's executor and gives the result of the first one that
// finishes without throwing (index 0 for `a`, 1 for `b`; a void task gives std::monostate). The
// other is cancelled and awaited before this returns. A task that throws does not win: the other
// is then awaited to its end, and when both throw, the first exception is rethrown.
template <typename A, typename B>
Task<std::variant<std::conditional_t<std::is_void_v<A>, std::monostate, A>,
                  std::conditional_t<std::is_void_v<B>, std::monostate, B>>>
first_of(Task<A> a, Task<B> b) {
  using namespace asio::experimental::awaitable_operators;
  co_return co_await (std::move(a) || std::move(b));
}

}  // namespace platform::runtime
