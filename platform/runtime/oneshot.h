// A one-shot channel: one value from one sender to one receiver.
//
// The receiver completes exactly once: with the value when the sender sends it, or without a
// value when the sender is destroyed unsent. Threading: the two ends may live on different
// threads; each end is used by one task or thread at a time. Sending never runs receiver code.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/runtime/fork.h"
#include "platform/runtime/task.h"
#include "platform/runtime/wake_signal.h"

namespace platform::runtime {

template <typename T>
class OneShotSender;
template <typename T>
class OneShotReceiver;
template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot();

namespace detail {

template <typename T>
struct OneShotState {
  ForkSafeMutex mutex;
  std::optional<T> value;      // guarded by mutex
  bool complete = false;       // guarded by mutex; set once, by send or by the sender's destruction
  bool receiver_alive = true;  // guarded by mutex
  WakeSignal completed;        // fired once, after `complete` is set

  bool finish(std::optional<T> sent) {
    bool delivered;
    {
      std::scoped_lock lock(mutex);
      if (complete) return false;
      value = std::move(sent);
      complete = true;
      delivered = receiver_alive;
    }
    completed.fire();
    return delivered;
  }
};

}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { drop(); }

  // Sends the value; false when the receiver is already gone (the value is then dropped). A moved
  // from or already used sender sends nothing and gives false.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    return state->finish(std::move(value));
  }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot<T>();
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}

  void drop() {
    if (state_) std::exchange(state_, nullptr)->finish(std::nullopt);
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotReceiver() { drop(); }

  // True once the sender has sent or been destroyed; receiving then does not wait.
  bool is_complete() const {
    std::scoped_lock lock(state_->mutex);
    return state_->complete;
  }

  // A waiter that fires at a completion that comes after this call; look at is_complete()
  // after arming it, then wait on it (beside another signal, say).
  WakeSignal::Waiter arm_completion() const { return state_->completed.arm(); }

  // Waits for completion; gives the value, or none when the sender was destroyed unsent (or the
  // value was already taken). Throws when the awaiting task is aborted.
  Task<std::optional<T>> receive() {
    auto waiter = state_->completed.arm();
    if (!is_complete()) co_await waiter.wait();
    co_return take();
  }

  // The same for a plain thread, which it blocks. Never call it on a worker thread.
  std::optional<T> block_receive() {
    auto waiter = state_->completed.arm();
    if (!is_complete()) waiter.block_until(kNoDeadline);
    return take();
  }

 private:
  friend std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot<T>();
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}

  void drop() {
    if (!state_) return;
    std::scoped_lock lock(state_->mutex);
    state_->receiver_alive = false;
  }

  std::optional<T> take() {
    std::scoped_lock lock(state_->mutex);
    return std::exchange(state_->value, std::nullopt);
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace platform::runtime
