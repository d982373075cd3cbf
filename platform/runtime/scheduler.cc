#include "platform/runtime/scheduler.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>

namespace platform::runtime {
namespace {

// The workers of this process, built on first use and never destroyed: tasks may still be
// suspended at process exit, and the workers must not be joined from a static destructor while
// other exit handlers run. A child made by fork() forgets its parent's (leaking them: their
// threads are not there to join) and builds its own on first use.
std::atomic<asio::thread_pool*> current_workers{nullptr};

// Set in a child whose parent had workers at the fork: the runtime there has something to restart.
std::atomic<bool> parent_had_workers{false};

// Leaked on purpose, like the workers: static objects may still start tasks during exit.
ForkSafeMutex& workers_mutex() {
  static auto* const mutex = new ForkSafeMutex();
  return *mutex;
}

struct RestartHooks {
  ForkSafeMutex mutex;
  std::vector<std::function<void()>> hooks;  // guarded by mutex
};

RestartHooks& restart_hooks() {
  static auto* const hooks = new RestartHooks();
  return *hooks;
}

void run_restart_hooks() {
  std::vector<std::function<void()>> hooks;
  {
    std::scoped_lock lock(restart_hooks().mutex);
    hooks = restart_hooks().hooks;
  }
  for (const auto& hook : hooks) hook();
}

asio::thread_pool& start_workers() {
  asio::thread_pool* made;
  {
    std::scoped_lock lock(workers_mutex());
    made = current_workers.load(std::memory_order_acquire);
    if (made != nullptr) return *made;
    made = new asio::thread_pool(std::max(1u, std::thread::hardware_concurrency()));
    current_workers.store(made, std::memory_order_release);
  }
  if (fork_generation() > 0) run_restart_hooks();
  return *made;
}

asio::thread_pool& pool() {
  asio::thread_pool* workers = current_workers.load(std::memory_order_acquire);
  return workers != nullptr ? *workers : start_workers();
}

}  // namespace

namespace detail {
void forget_scheduler_in_child() {
  parent_had_workers.store(current_workers.exchange(nullptr, std::memory_order_relaxed) != nullptr,
                           std::memory_order_relaxed);
}
}  // namespace detail

void on_restart_after_fork(std::function<void()> hook) {
  std::scoped_lock lock(restart_hooks().mutex);
  restart_hooks().hooks.push_back(std::move(hook));
}

void restart_in_child() {
  if (parent_had_workers.load(std::memory_order_relaxed)) (void)pool();
}

std::size_t worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

bool on_worker_thread() {
  // Asking builds no workers: with none, no thread is one.
  asio::thread_pool* workers = current_workers.load(std::memory_order_acquire);
  return workers != nullptr && workers->get_executor().running_in_this_thread();
}

Task<void> sleep_until(Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> sleep_for(Clock::duration delay) { co_await sleep_until(deadline_after(delay)); }

Interval::Interval(Clock::duration period, Clock::time_point first_tick)
    : period_(period), next_(first_tick) {}

Interval::~Interval() = default;

Task<void> Interval::tick() {
  if (!timer_) timer_ = std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor);
  timer_->expires_at(next_);
  co_await timer_->async_wait(asio::use_awaitable);
  next_ = saturating_add(next_, period_);
}

namespace detail {

asio::any_io_executor executor() { return pool().get_executor(); }

void post_work(std::unique_ptr<PostedWork> work) {
  asio::post(pool(), [held = std::move(work)] { held->run(); });
}

std::shared_ptr<TaskControl> new_task_control() {
  auto control = std::make_shared<TaskControl>();
  control->executor = asio::make_strand(pool().get_executor());
  return control;
}

// The signal may be emitted only on the task's own executor, where the task's waits install and
// remove their cancellation handlers; `finished` is set there too, so no emit follows the end.
void request_abort(const std::shared_ptr<TaskControl>& control) {
  if (control->finished.load(std::memory_order_acquire)) return;
  // A task of the parent process does not run here; its executor belongs to leaked workers.
  if (control->generation != fork_generation()) return;
  control->abort_requested.store(true, std::memory_order_release);
  asio::post(control->executor, [control] {
    if (!control->finished.load(std::memory_order_relaxed)) {
      control->cancel.emit(asio::cancellation_type::terminal);
    }
  });
}

void mark_finished(TaskControl& control) {
  control.finished.store(true, std::memory_order_release);
}

JoinError describe_failure(std::exception_ptr error, const TaskControl& control) {
  if (control.abort_requested.load(std::memory_order_acquire)) {
    return {JoinError::Kind::kAborted, "task aborted"};
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {JoinError::Kind::kFailed, e.what()};
  } catch (...) {
    return {JoinError::Kind::kFailed, "task failed with an unknown exception"};
  }
}

}  // namespace detail
}  // namespace platform::runtime
