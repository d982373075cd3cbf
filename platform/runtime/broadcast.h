// A broadcast channel of fixed capacity: every receiver gets every message sent after it
// subscribed, in the order sent.
//
// Each message is stored once, in a ring of `capacity` slots shared by all receivers, and each
// receiver copies it out (so T should be cheap to copy: a shared pointer or a value holding
// shared byte strings). A send when no receiver exists is discarded. A receiver that falls more
// than `capacity` messages behind loses the oldest: its next receive reports exactly how many it
// lost and the one after gives the oldest message still held. The channel closes when its last
// sender is destroyed; receivers then drain what is held and see kClosed.
//
// Threading: senders may be copied and used from any number of threads at once; `send` never
// runs receiver code. A receiver belongs to one task or thread at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "platform/runtime/fork.h"
#include "platform/runtime/task.h"
#include "platform/runtime/wake_signal.h"

namespace platform::runtime {

struct RecvError {
  enum class Kind {
    kEmpty,   // nothing new yet (only from try_receive)
    kLagged,  // `missed` messages were lost; the next receive gives the oldest one held
    kClosed,  // every sender is gone and every held message was received
  };
  Kind kind;
  std::uint64_t missed = 0;

  friend bool operator==(const RecvError&, const RecvError&) = default;
};

template <typename T>
using RecvResult = tl::expected<T, RecvError>;

namespace detail {

// Invariants, all under `mutex` unless said otherwise:
// - Messages are numbered in send order from 0 (only stored ones; a discarded send has none);
// `tail` is the number of the next one. The ring
//   holds messages [tail - kept, tail) with kept = min(tail, capacity); message s is in
//   slots[s % capacity].
// - Each receiver has a cursor `next` (the number of the next message it wants), with
//   next <= tail. A new receiver starts at tail, so it sees only later messages.
// - slots[s % capacity].unread is the number of live receivers with next <= s, for every held
//   s; when it reaches 0 nobody can read message s any more and its value is released early.
// - `receivers` changes only under `mutex`, but `send` reads it first without the lock to
//   discard a message cheaply when there is nobody to receive it. A relaxed load is enough:
//   a subscribe that must be seen by a send happens before that send (through whatever ordered
//   the two in the caller), and a read that happens after a write to the same atomic sees it or
//   a later value. A send that races with a subscribe may go either way, which is the contract.
//   The count is then read again under the lock before anything is stored.
template <typename T>
struct BroadcastState {
  struct Slot {
    std::optional<T> value;
    std::size_t unread = 0;
  };

  explicit BroadcastState(std::size_t capacity) : ring_size(capacity == 0 ? 1 : capacity) {}

  std::uint64_t capacity() const { return ring_size; }
  std::uint64_t oldest_held() const { return tail > capacity() ? tail - capacity() : 0; }

  void release_cursor(std::uint64_t next) {
    for (std::uint64_t s = std::max(next, oldest_held()); s < tail; ++s) {
      Slot& slot = slots[s % capacity()];
      if (--slot.unread == 0) slot.value.reset();
    }
  }

  ForkSafeMutex mutex;
  std::size_t ring_size;
  std::vector<Slot> slots;  // allocated by the first stored message: many channels never carry one
  std::uint64_t tail = 0;
  std::atomic<std::size_t> receivers{0};
  std::size_t senders = 1;
  bool closed = false;
  WakeSignal arrived;  // fired after every stored message and at close
};

}  // namespace detail

template <typename T>
class BroadcastReceiver;

template <typename T>
class BroadcastSender {
 public:
  // A new open channel without receivers. Copies share the channel, which closes when the last
  // copy is destroyed (a moved-from sender is a copy too).
  explicit BroadcastSender(std::size_t capacity)
      : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {}

  BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
    std::scoped_lock lock(state_->mutex);
    ++state_->senders;
  }
  BroadcastSender& operator=(const BroadcastSender& other) {
    BroadcastSender copy(other);
    std::swap(state_, copy.state_);
    return *this;
  }
  ~BroadcastSender() {
    {
      std::scoped_lock lock(state_->mutex);
      if (--state_->senders > 0) return;
      state_->closed = true;
    }
    state_->arrived.fire();
  }

  // Stores the message for every current receiver and gives their number; with none it is
  // discarded and 0 is given.
  std::size_t send(T message) {
    auto& state = *state_;
    if (state.receivers.load(std::memory_order_relaxed) == 0) return 0;
    std::optional<T> evicted;
    std::size_t receivers;
    {
      std::scoped_lock lock(state.mutex);
      receivers = state.receivers.load(std::memory_order_relaxed);
      if (receivers == 0) return 0;
      if (state.slots.empty()) state.slots.resize(state.ring_size);
      auto& slot = state.slots[state.tail % state.capacity()];
      evicted = std::exchange(slot.value, std::move(message));
      slot.unread = receivers;
      ++state.tail;
    }
    state.arrived.fire();
    return receivers;
  }

  // A receiver that sees the messages sent from now on.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

  std::size_t receiver_count() const { return state_->receivers.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <typename T>
class BroadcastReceiver {
 public:
  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      next_ = other.next_;
    }
    return *this;
  }
  ~BroadcastReceiver() { release(); }

  // The next message, or why there is none: kEmpty, kLagged (with the count lost) or kClosed.
  RecvResult<T> try_receive() {
    auto& state = *state_;
    std::scoped_lock lock(state.mutex);
    if (next_ < state.oldest_held()) {
      const std::uint64_t missed = state.oldest_held() - next_;
      next_ = state.oldest_held();
      return tl::unexpected(RecvError{RecvError::Kind::kLagged, missed});
    }
    if (next_ == state.tail) {
      return tl::unexpected(
          RecvError{state.closed ? RecvError::Kind::kClosed : RecvError::Kind::kEmpty});
    }
    auto& slot = state.slots[next_ % state.capacity()];
    ++next_;
    if (--slot.unread == 0) return *std::exchange(slot.value, std::nullopt);
    return *slot.value;
  }

  // A waiter that fires at the next message stored (or at the close) after this call. Arm it
  // before a try_receive that finds nothing, then wait on it, to sleep without losing a message.
  WakeSignal::Waiter arm_arrival() const { return state_->arrived.arm(); }

  // Waits for the next message; never gives kEmpty. Throws when the awaiting task is aborted.
  Task<RecvResult<T>> receive() {
    for (;;) {
      auto result = try_receive();
      if (result || result.error().kind != RecvError::Kind::kEmpty) co_return result;
      auto waiter = state_->arrived.arm();
      result = try_receive();
      if (result || result.error().kind != RecvError::Kind::kEmpty) co_return result;
      co_await waiter.wait();
    }
  }

 private:
  friend class BroadcastSender<T>;
  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state)
      : state_(std::move(state)) {
    std::scoped_lock lock(state_->mutex);
    next_ = state_->tail;
    state_->receivers.fetch_add(1, std::memory_order_relaxed);
  }

  void release() {
    if (!state_) return;
    std::scoped_lock lock(state_->mutex);
    state_->receivers.fetch_sub(1, std::memory_order_relaxed);
    state_->release_cursor(next_);
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;
};

}  // namespace platform::runtime
