#include "platform/runtime/scheduler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>

#include "platform/runtime/made_once.h"

namespace platform::runtime {
namespace {

// The workers of this process, built on first use and never destroyed: tasks may still be
// suspended at process exit, and the workers must not be joined from a static destructor while
// other exit handlers run. A child made by fork() forgets its parent's (leaking them: their
// threads are not there to join) and builds its own on first use.
std::atomic<asio::thread_pool*> current_workers{nullptr};

// Set in a child whose parent had workers at the fork: the runtime there has something to restart.
std::atomic<bool> parent_had_workers{false};

// Set in a child once the thread that made it has ended (fork.cc): from then on the workers watch
// for the child's other threads to end. Sequentially consistent, as is `current_workers`'s store
// in start_workers: of the ending thread and a start of the workers, at least one sees the other.
std::atomic<bool> first_thread_gone{false};

// Leaked on purpose, like the workers: static objects may still start tasks during exit.
ForkSafeMutex& workers_mutex() {
  static constinit MadeOnce<ForkSafeMutex> made;
  return made.get([] { return new ForkSafeMutex(); });
}

struct RestartHooks {
  ForkSafeMutex mutex;
  std::vector<std::function<void()>> hooks;  // guarded by mutex
};

RestartHooks& restart_hooks() {
  static constinit MadeOnce<RestartHooks> made;
  return made.get([] { return new RestartHooks(); });
}

void run_restart_hooks() {
  std::vector<std::function<void()>> hooks;
  {
    std::scoped_lock lock(restart_hooks().mutex);
    hooks = restart_hooks().hooks;
  }
  for (const auto& hook : hooks) hook();
}

// How many threads the process has now, as the kernel counts them; none when it cannot be told.
std::optional<std::size_t> process_thread_count() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[4096];
  const ssize_t length = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (length <= 0) return std::nullopt;
  text[length] = '\0';
  const char* field = std::strstr(text, "\nThreads:");
  if (field == nullptr) return std::nullopt;
  field += std::strlen("\nThreads:");
  while (*field == '\t' || *field == ' ') ++field;
  std::size_t count = 0;
  if (std::from_chars(field, text + length, count).ec != std::errc()) return std::nullopt;
  return count;
}

// A process made by fork() from a thread other than its parent's first one has no main program
// that ends it: it ends when its last thread does (with status 0, as the C library ends it). The
// workers must not outlive the child's own threads: once its first thread has ended, this stops
// the workers as soon as every other thread of the child has ended too, and the last worker to
// end then ends the process. That first thread leads the process's threads, and the kernel keeps
// it, counted, until the last of them ends, so "only the workers left" reads as one thread more
// than the workers, whether it is still ending or already gone. No notice of another thread's
// end exists, so the count is looked at every `kThreadWatchPeriod`.
constexpr std::chrono::milliseconds kThreadWatchPeriod{10};

bool only_workers_left() {
  const std::optional<std::size_t> threads = process_thread_count();
  return threads.has_value() && *threads <= worker_count() + 1;
}

asio::awaitable<void> stop_after_the_other_threads(asio::thread_pool* workers) {
  asio::steady_timer timer(workers->get_executor());
  while (!only_workers_left()) {
    timer.expires_after(kThreadWatchPeriod);
    co_await timer.async_wait(asio::use_awaitable);
  }
  workers->stop();
}

// Not when the count cannot be told: the workers then stay, as they would without the watch.
void watch_for_the_last_thread(asio::thread_pool* workers) {
  if (!process_thread_count().has_value()) return;
  if (only_workers_left()) {
    workers->stop();
    return;
  }
  asio::co_spawn(*workers, stop_after_the_other_threads(workers), asio::detached);
}

asio::thread_pool& start_workers() {
  asio::thread_pool* made;
  {
    std::scoped_lock lock(workers_mutex());
    made = current_workers.load(std::memory_order_acquire);
    if (made != nullptr) return *made;
    made = new asio::thread_pool(worker_count());
    current_workers.store(made, std::memory_order_seq_cst);
  }
  if (fork_generation() > 0) run_restart_hooks();
  if (first_thread_gone.load(std::memory_order_seq_cst)) watch_for_the_last_thread(made);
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
  first_thread_gone.store(false, std::memory_order_relaxed);
}

// Runs on the child's first thread as it ends.
void first_thread_ended() {
  first_thread_gone.store(true, std::memory_order_seq_cst);
  asio::thread_pool* workers = current_workers.load(std::memory_order_seq_cst);
  if (workers != nullptr) watch_for_the_last_thread(workers);
}
}  // namespace detail

void on_restart_after_fork(std::function<void()> hook) {
  std::scoped_lock lock(restart_hooks().mutex);
  restart_hooks().hooks.push_back(std::move(hook));
}

void restart_in_child() {
  if (parent_had_workers.load(std::memory_order_relaxed)) (void)pool();
}

// Read once: the watch for a child's last thread counts on the workers' number. Kept without a
// guard (see made_once.h): every thread that finds it unread reads the same number.
std::size_t worker_count() {
  static constinit std::atomic<std::size_t> count{0};
  std::size_t read = count.load(std::memory_order_relaxed);
  if (read == 0) {
    read = std::max(1u, std::thread::hardware_concurrency());
    count.store(read, std::memory_order_relaxed);
  }
  return read;
}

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
