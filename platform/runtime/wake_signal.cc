#include "platform/runtime/wake_signal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>

#include "platform/runtime/fork.h"
#include "platform/runtime/scheduler.h"

namespace platform::runtime {
namespace detail {
namespace {

// The suspended coroutine of one wait, type-erased so it can be parked in the waiter's node.
class ParkedWait {
 public:
  template <typename Handler>
  explicit ParkedWait(Handler handler) : impl_(new Impl<Handler>(std::move(handler))) {}

  void operator()(std::error_code error, WakeOutcome outcome) && {
    auto impl = std::move(impl_);
    impl->call(error, outcome);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call(std::error_code error, WakeOutcome outcome) = 0;
  };
  template <typename Handler>
  struct Impl final : Base {
    explicit Impl(Handler h) : handler(std::move(h)) {}
    void call(std::error_code error, WakeOutcome outcome) override {
      std::move(handler)(error, outcome);
    }
    Handler handler;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace

// One wait_until in progress. `parked` is guarded by WakeState::mutex and taken by whichever of
// firing, the deadline or an abort completes the wait first; the others then find it empty. The
// timer and the cancellation slot are touched only on `executor`, the waiting task's own serial
// executor, which is also where the completion runs. Only a wait with a deadline has a timer:
// making one looks its service up under a lock that every timer of the process shares, and
// most waits (every wait without a deadline, and both inner waits of wait_for_either) need none.
struct PendingWait {
  explicit PendingWait(asio::any_io_executor ex) : executor(ex) {}

  asio::any_io_executor executor;
  std::optional<asio::steady_timer> timer;
  asio::cancellation_slot slot;
  std::optional<ParkedWait> parked;
};

// Links are guarded by WakeState::mutex. The node is owned by its Waiter; while a wait on it is
// suspended (`pending` set with `parked` present) the Waiter is alive, which makes it safe for a
// timer or abort callback to reach the node after finding `parked` present under the mutex.
struct WakeNode {
  WakeNode* prev = nullptr;
  WakeNode* next = nullptr;
  bool linked = false;
  bool fired = false;
  std::shared_ptr<PendingWait> pending;
};

// Invariants: the list holds exactly the armed, unfired waiters, and `armed` is its length.
// `armed` changes only under `mutex`; `fire` reads it first without the lock so that firing a
// signal nobody waits on costs one load. A relaxed load is enough: a waiter that must be woken
// armed before it looked for its condition, and the firing thread made the condition true after
// that look under a lock both sides take (the store's key map lock, a channel's mutex), so the
// arming happens before the load and read coherence makes the load see it.
//
// Across fork() (fork.h) the list is held whole by `mutex`. In the child every waiter on it
// belongs to a task or thread of the parent, which will never wait or unregister there: the
// list is emptied without touching the waits parked on it (their completions would go to the
// parent's leaked workers), and the condition variable is made anew, since the one inherited
// may count threads of the parent among its waiters.
struct WakeState {
  std::mutex mutex;
  std::condition_variable blocked_threads;
  WakeNode head{&head, &head, false, false, nullptr};  // sentinel of the circular list
  std::atomic<std::size_t> armed{0};
  std::size_t blocked = 0;                                           // threads inside block_until
  ForkParticipant participant{ForkParticipant::Rank::kInner, this};  // last: see fork.h

  void hold_for_fork() { mutex.lock(); }
  void release_in_parent() { mutex.unlock(); }
  void release_in_child() {
    for (WakeNode* node = head.next; node != &head;) {
      WakeNode* next = node->next;
      node->prev = node->next = nullptr;
      node->linked = false;
      node = next;
    }
    head.prev = head.next = &head;
    armed.store(0, std::memory_order_relaxed);
    blocked = 0;
    // The old one is left as it is: destroying it could wait for the parent's threads.
    new (&blocked_threads) std::condition_variable();
    new (&mutex) std::mutex();  // held by this thread's parent self; see ForkSafe
  }

  void link(WakeNode* node) {
    node->prev = head.prev;
    node->next = &head;
    head.prev->next = node;
    head.prev = node;
    node->linked = true;
    armed.fetch_add(1, std::memory_order_relaxed);
  }

  void unlink(WakeNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
    node->linked = false;
    armed.fetch_sub(1, std::memory_order_relaxed);
  }
};

namespace {

// The waiting task resumes before its timer is cancelled: a cancel hands the timer's aborted
// wait to the scheduler, which may wake another worker, and that belongs off the task's path.
// An expiry in between finds nothing parked and does nothing.
auto resumption(std::shared_ptr<PendingWait> pending, ParkedWait parked, std::error_code error,
                WakeOutcome outcome) {
  return [pending = std::move(pending), parked = std::move(parked), error, outcome]() mutable {
    if (pending->slot.is_connected()) pending->slot.clear();
    std::move(parked)(error, outcome);
    if (pending->timer) pending->timer->cancel();
  };
}

// Posted as a continuation: made on a worker (a timer, an abort, a firing there), the completion
// waits in that worker's own queue until its current work ends, rather than waking another
// worker for it. From any other thread it is an ordinary post.
void finish_on_executor(std::shared_ptr<PendingWait> pending, ParkedWait parked,
                        std::error_code error, WakeOutcome outcome) {
  auto executor = asio::prefer(pending->executor, asio::execution::relationship.continuation);
  asio::post(executor, resumption(std::move(pending), std::move(parked), error, outcome));
}

using WokenWaits = std::vector<std::pair<std::shared_ptr<PendingWait>, ParkedWait>>;

// The most completions a firing posts itself.
constexpr std::size_t kCompletedInline = 8;

// The share of fired waits that this worker is resuming, and the next of them to resume.
struct ShareInHand {
  WokenWaits* share;
  std::size_t next;
};
thread_local ShareInHand* share_in_hand = nullptr;

// Resumes a share of the fired waits one after another on this worker: their strands are idle
// (the tasks are suspended), so each task runs here at once. A task that is about to block hands
// the rest on (hand_on_fired_waits).
void resume_share(WokenWaits& share) {
  ShareInHand hand{&share, 0};
  ShareInHand* const outer = std::exchange(share_in_hand, &hand);
  while (hand.next < share.size()) {
    auto& [pending, parked] = share[hand.next++];
    auto executor = pending->executor;
    asio::dispatch(executor,
                   resumption(std::move(pending), std::move(parked), {}, WakeOutcome::kFired));
  }
  share_in_hand = outer;
}

// Resumes many fired waits on workers, in a few shares. A post per wait would wake a worker per
// wait, and with hundreds of waits the wake-ups cost more than the tries they resume; one share
// of them all would make the last wait wait for every other. The firing thread (a pusher
// holding up its caller) makes one post: the worker that takes it hands out the other shares
// and resumes the first.
void resume_on_workers(WokenWaits woken) {
  asio::post(executor(), [woken = std::move(woken)]() mutable {
    const std::size_t shares =
        std::min(worker_count(), (woken.size() + kCompletedInline - 1) / kCompletedInline);
    const std::size_t per_share = (woken.size() + shares - 1) / shares;
    for (std::size_t first = per_share; first < woken.size(); first += per_share) {
      const auto begin = woken.begin() + static_cast<std::ptrdiff_t>(first);
      const auto end =
          woken.begin() + static_cast<std::ptrdiff_t>(std::min(woken.size(), first + per_share));
      WokenWaits share(std::make_move_iterator(begin), std::make_move_iterator(end));
      asio::post(executor(), [share = std::move(share)]() mutable { resume_share(share); });
    }
    woken.erase(woken.begin() + static_cast<std::ptrdiff_t>(per_share), woken.end());
    resume_share(woken);
  });
}

void hand_on_rest_of_share(ShareInHand& hand) {
  WokenWaits& share = *hand.share;
  const auto rest = share.begin() + static_cast<std::ptrdiff_t>(hand.next);
  auto handed = std::make_shared<WokenWaits>();
  handed->reserve(share.size() - hand.next);
  std::move(rest, share.end(), std::back_inserter(*handed));
  try {
    asio::post(executor(), [handed]() { resume_share(*handed); });
  } catch (...) {
    std::move(handed->begin(), handed->end(), rest);
    throw;
  }
  share.erase(rest, share.end());
}

// Takes the parked wait out if it is still suspended; the caller completes it.
std::optional<ParkedWait> claim(WakeState& state, PendingWait& pending, WakeNode* node) {
  std::scoped_lock lock(state.mutex);
  if (!pending.parked) return std::nullopt;
  std::optional<ParkedWait> parked = std::move(pending.parked);
  pending.parked.reset();
  node->pending.reset();
  return parked;
}

template <typename Handler>
void start_wait(std::shared_ptr<WakeState> state, WakeNode* node, Clock::time_point deadline,
                Handler handler) {
  auto pending =
      std::make_shared<PendingWait>(asio::get_associated_executor(handler, detail::executor()));
  pending->slot = asio::get_associated_cancellation_slot(handler);
  std::optional<WakeOutcome> at_once;
  {
    std::scoped_lock lock(state->mutex);
    if (node->fired) {
      at_once = WakeOutcome::kFired;
    } else if (deadline <= Clock::now()) {
      at_once = WakeOutcome::kTimedOut;
    } else {
      pending->parked.emplace(std::move(handler));
      node->pending = pending;
    }
  }
  if (at_once) {
    pending->slot = {};
    finish_on_executor(std::move(pending), ParkedWait(std::move(handler)), {}, *at_once);
    return;
  }
  // Completion is posted to this same serial executor, so it cannot run before the slot and the
  // timer are set up below.
  if (pending->slot.is_connected()) {
    pending->slot.assign([state, pending, node](asio::cancellation_type) {
      if (auto parked = claim(*state, *pending, node)) {
        finish_on_executor(pending, std::move(*parked), {}, WakeOutcome::kAborted);
      }
    });
  }
  if (deadline != kNoDeadline) {
    pending->timer.emplace(pending->executor, deadline);
    pending->timer->async_wait(
        asio::bind_executor(pending->executor, [state, pending, node](std::error_code error) {
          if (error == asio::error::operation_aborted) return;
          if (auto parked = claim(*state, *pending, node)) {
            finish_on_executor(pending, std::move(*parked), {}, WakeOutcome::kTimedOut);
          }
        }));
  }
}

// The one completion of wait_for_either, shared by its two inner waits. Those have no deadline
// and no cancellation slot, so nothing but a firing reaches their nodes; their completions
// and the abort path all run on `executor`, the waiting task's serial executor, so the first
// of them to run takes `handler` without a lock and the later ones find it empty.
template <typename Handler>
struct EitherWait {
  EitherWait(Handler h, asio::any_io_executor ex) : handler(std::move(h)), executor(ex) {}

  void complete(std::error_code error, std::size_t which) {
    if (!handler) return;
    Handler taken = std::move(*handler);
    handler.reset();
    if (slot.is_connected()) slot.clear();
    std::move(taken)(error, which);
  }

  std::optional<Handler> handler;
  asio::any_io_executor executor;
  asio::cancellation_slot slot;
};

template <typename Handler>
void start_either(const std::shared_ptr<WakeState>& first_state, WakeNode* first_node,
                  const std::shared_ptr<WakeState>& second_state, WakeNode* second_node,
                  Handler handler) {
  auto ex = asio::get_associated_executor(handler, detail::executor());
  auto slot = asio::get_associated_cancellation_slot(handler);
  auto either = std::make_shared<EitherWait<Handler>>(std::move(handler), ex);
  if (slot.is_connected()) {
    either->slot = slot;
    slot.assign([either](asio::cancellation_type) {
      asio::post(either->executor, [either] { either->complete({}, kEitherAborted); });
    });
  }
  auto inner = [&either, &ex](std::size_t which) {
    return asio::bind_executor(
        ex, [either, which](std::error_code, WakeOutcome) { either->complete({}, which); });
  };
  start_wait(first_state, first_node, kNoDeadline, inner(0));
  start_wait(second_state, second_node, kNoDeadline, inner(1));
}

}  // namespace
}  // namespace detail

WakeSignal::WakeSignal() : state_(std::make_shared<detail::WakeState>()) {}

WakeSignal::~WakeSignal() = default;

WakeSignal::Waiter WakeSignal::arm() {
  auto node = std::make_unique<detail::WakeNode>();
  {
    std::scoped_lock lock(state_->mutex);
    state_->link(node.get());
  }
  return Waiter(state_, std::move(node));
}

void WakeSignal::fire() {
  auto& state = *state_;
  if (state.armed.load(std::memory_order_relaxed) == 0) return;
  detail::WokenWaits woken;
  bool wake_threads;
  {
    std::scoped_lock lock(state.mutex);
    while (state.head.next != &state.head) {
      detail::WakeNode* node = state.head.next;
      state.unlink(node);
      node->fired = true;
      if (auto pending = std::move(node->pending)) {
        node->pending.reset();
        if (pending->parked) {
          woken.emplace_back(pending, std::move(*pending->parked));
          pending->parked.reset();
        }
      }
    }
    wake_threads = state.blocked > 0;
  }
  // Each completion is a post to its task's executor, which may wake a worker: many waits go
  // to the workers in shares.
  if (woken.size() > detail::kCompletedInline) {
    detail::resume_on_workers(std::move(woken));
  } else {
    for (auto& [pending, parked] : woken) {
      detail::finish_on_executor(std::move(pending), std::move(parked), {}, WakeOutcome::kFired);
    }
  }
  if (wake_threads) state.blocked_threads.notify_all();
}

void hand_on_fired_waits() noexcept {
  detail::ShareInHand* hand = detail::share_in_hand;
  if (hand == nullptr || hand->next >= hand->share->size()) return;
  try {
    detail::hand_on_rest_of_share(*hand);
  } catch (...) {
    // Not handed on (no room for the post): they are resumed here, after the blocking task.
  }
}

std::size_t WakeSignal::suspended_waits() const {
  std::scoped_lock lock(state_->mutex);
  std::size_t suspended = 0;
  for (const detail::WakeNode* node = state_->head.next; node != &state_->head; node = node->next) {
    if (node->pending && node->pending->parked) ++suspended;
  }
  return suspended;
}

WakeSignal::Waiter::Waiter(std::shared_ptr<detail::WakeState> state,
                           std::unique_ptr<detail::WakeNode> node)
    : state_(std::move(state)), node_(std::move(node)) {}

WakeSignal::Waiter::Waiter(Waiter&&) noexcept = default;

WakeSignal::Waiter& WakeSignal::Waiter::operator=(Waiter&& other) noexcept {
  if (this != &other) {
    Waiter dropped(std::move(*this));
    state_ = std::move(other.state_);
    node_ = std::move(other.node_);
  }
  return *this;
}

WakeSignal::Waiter::~Waiter() {
  if (!node_) return;
  std::scoped_lock lock(state_->mutex);
  if (node_->linked) state_->unlink(node_.get());
}

bool WakeSignal::Waiter::fired() const {
  std::scoped_lock lock(state_->mutex);
  return node_->fired;
}

void WakeSignal::Waiter::rearm() {
  std::scoped_lock lock(state_->mutex);
  if (node_->linked) return;
  node_->fired = false;
  state_->link(node_.get());
}

namespace {

[[noreturn]] void throw_aborted() { throw asio::system_error(asio::error::operation_aborted); }

}  // namespace

Task<WakeOutcome> WakeSignal::Waiter::wait_until(Clock::time_point deadline, OnAbort on_abort) {
  const WakeOutcome outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                                            void(std::error_code, WakeOutcome)>(
      [this, deadline](auto handler) {
        detail::start_wait(state_, node_.get(), deadline, std::move(handler));
      },
      asio::use_awaitable);
  if (outcome == WakeOutcome::kAborted && on_abort == OnAbort::kThrow) throw_aborted();
  co_return outcome;
}

Task<void> WakeSignal::Waiter::wait() { co_await wait_until(kNoDeadline); }

WakeOutcome WakeSignal::Waiter::block_until(Clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  ++state_->blocked;
  auto fired = [this] { return node_->fired; };
  if (deadline == kNoDeadline) {
    state_->blocked_threads.wait(lock, fired);
  } else {
    state_->blocked_threads.wait_until(lock, deadline, fired);
  }
  --state_->blocked;
  return node_->fired ? WakeOutcome::kFired : WakeOutcome::kTimedOut;
}

Task<std::size_t> wait_for_either(WakeSignal::Waiter& first, WakeSignal::Waiter& second,
                                  OnAbort on_abort) {
  const std::size_t which = co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                                          void(std::error_code, std::size_t)>(
      [&first, &second](auto handler) {
        detail::start_either(first.state_, first.node_.get(), second.state_, second.node_.get(),
                             std::move(handler));
      },
      asio::use_awaitable);
  if (which == kEitherAborted && on_abort == OnAbort::kThrow) throw_aborted();
  co_return which;
}

}  // namespace platform::runtime
