/*
 * Builds contexts by copying the handle and replacing one part, so the context it was made from
 * never changes. Cancellation lives in a shared CancelState, which its mutex guards: Cancel sets
 * the flag there, wakes sleepers and goes on to the live children. A deadline is a plain time
 * point in each handle; no timer runs, and Err and Sleep compare it with the steady clock.
 */
#include "confab/internal/context/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace confab::internal::context {

struct Context::CancelState {
  std::mutex mutex;
  std::condition_variable cancelled_changed;
  bool cancelled = false;
  // Contexts made from this one; they go when their last handle goes.
  std::vector<std::weak_ptr<CancelState>> children;
};

namespace {

// Waits are cut to this, so that adding a wait to the clock's reading can never overflow.
constexpr std::chrono::nanoseconds kLongestWait = std::chrono::hours(24 * 366);

// Takes the children out under the lock and visits them after releasing it, so a parent's and a
// child's mutex are never held together here. The early return makes a repeated cancel harmless.
void CancelAll(const std::shared_ptr<Context::CancelState>& state) {
  std::vector<std::weak_ptr<Context::CancelState>> children;
  {
    std::scoped_lock lock(state->mutex);
    if (state->cancelled) return;
    state->cancelled = true;
    children.swap(state->children);
  }
  state->cancelled_changed.notify_all();
  for (const auto& child : children) {
    if (auto alive = child.lock()) CancelAll(alive);
  }
}

const exception::Error& CancelledError() {
  static const exception::Error error = exception::Error::New(kCancelledMessage);
  return error;
}

const exception::Error& DeadlineError() {
  static const exception::Error error = exception::Error::New(kDeadlineMessage);
  return error;
}

}  // namespace

// Starts with an empty string, not a null pointer, because TraceId dereferences without a check.
Context::Context() : trace_id_(std::make_shared<const std::string>()) {}

Context Context::WithTraceId(std::string trace_id) const {
  Context derived = *this;
  derived.trace_id_ = std::make_shared<const std::string>(std::move(trace_id));
  return derived;
}

Context Context::WithValue(const void* key, std::any value) const {
  Context derived = *this;
  // Puts the new node in front of the shared list, so a later value hides an earlier one under the
  // same key.
  derived.values_ = std::make_shared<const ValueNode>(ValueNode{key, std::move(value), values_});
  return derived;
}

std::pair<Context, Canceller> Context::WithCancel() const {
  Context derived = *this;
  derived.cancel_ = std::make_shared<CancelState>();
  if (cancel_) {
    // Testing the flag and registering the child under one lock leaves no gap: a concurrent cancel
    // is either seen here or finds the child in the list.
    std::scoped_lock lock(cancel_->mutex);
    if (cancel_->cancelled) {
      derived.cancel_->cancelled = true;
    } else {
      cancel_->children.push_back(derived.cancel_);
    }
  }
  return {derived, Canceller(derived.cancel_)};
}

std::pair<Context, Canceller> Context::WithTimeout(std::chrono::nanoseconds timeout) const {
  auto [derived, canceller] = WithCancel();
  const auto end = std::chrono::steady_clock::now() + std::min(timeout, kLongestWait);
  // An earlier inherited deadline wins: with 2 s left, a timeout of 5 s changes nothing.
  if (!derived.deadline_ || end < *derived.deadline_) derived.deadline_ = end;
  return {derived, canceller};
}

std::optional<exception::Error> Context::Err() const {
  if (cancel_) {
    std::scoped_lock lock(cancel_->mutex);
    if (cancel_->cancelled) return CancelledError();
  }
  if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) return DeadlineError();
  return std::nullopt;
}

std::optional<exception::Error> Context::Sleep(std::chrono::nanoseconds wait) const {
  wait = std::min(wait, kLongestWait);
  bool ends_first = false;
  // With 2 s left and a wait of 5 s, this sleeps 2 s and returns the deadline error; a tie counts
  // as the deadline too.
  if (deadline_) {
    const auto left = *deadline_ - std::chrono::steady_clock::now();
    if (left <= wait) {
      wait = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
      ends_first = true;
    }
  }
  if (cancel_) {
    std::unique_lock lock(cancel_->mutex);
    // The predicate is tested before waiting, so a context already cancelled returns at once, and
    // spurious wake-ups do not end the wait.
    if (cancel_->cancelled_changed.wait_for(lock, wait, [&] { return cancel_->cancelled; })) {
      return CancelledError();
    }
  } else if (wait > std::chrono::nanoseconds::zero()) {
    std::this_thread::sleep_for(wait);
  }
  if (ends_first) return DeadlineError();
  return std::nullopt;
}

void Canceller::Cancel() const { CancelAll(state_); }

}  // namespace confab::internal::context
