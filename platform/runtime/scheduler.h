// The process-wide task scheduler: spawn tasks and callables, join or abort them, sleep until a
// deadline, tick at a fixed interval.
//
// The scheduler is built on first use and lives for the process: one worker thread per processor
// (at least one), with timers. A child made by fork() builds its own on first use (fork.h): the
// parent's tasks do not run there, aborting one does nothing, and joining one waits forever; and
// a child made from a thread other than the first stops its workers once its own threads have
// ended (fork.h).
// Threading: every function here is safe from any thread. A spawned task runs on the workers, one
// step at a time, never inline in `spawn`. Blocking calls
// (`JoinHandle::block`, `WakeSignal::Waiter::block_until`, ...) are for plain threads only: on a
// worker they would hold a thread the tasks need.
//
// A task's join handle is optional: dropping it lets the task run on to its end. Aborting asks the
// task to stop: the wait it is suspended in (or the next one it starts) throws, and the task ends
// as kAborted unless it finished first.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <tl/expected.hpp>

#include "platform/runtime/fork.h"
#include "platform/runtime/task.h"
#include "platform/runtime/wake_signal.h"

namespace platform::runtime {

struct JoinError {
  enum class Kind {
    kAborted,  // abort was requested and the task ended by throwing
    kFailed,   // the task threw on its own; `message` holds what it threw
  };
  Kind kind;
  std::string message;
};

// A task of type Task<T> with non-void T must give a default-constructible T.
template <typename T>
using JoinResult = tl::expected<T, JoinError>;

// Runs `work` once on a worker, never inline in `post`, beside the tasks and without their
// serial order; `work` must not throw. Throws what starting the workers threw when there are
// none yet and none can be started. For plain work only: start tasks with `spawn`, since the
// waits of this runtime rely on the serial executor each spawned task gets.
template <typename F>
void post(F work);

std::size_t worker_count();
bool on_worker_thread();

Task<void> sleep_until(Clock::time_point deadline);
Task<void> sleep_for(Clock::duration delay);

// Ticks every `period`; the first tick is due at `first_tick`, at once by default. Ticks missed
// while the owner was busy (or due before it was made) are delivered at once, one per call,
// until it has caught up. Used by one task at a time.
class Interval {
 public:
  explicit Interval(Clock::duration period, Clock::time_point first_tick = Clock::now());
  ~Interval();
  Task<void> tick();

 private:
  Clock::duration period_;
  Clock::time_point next_;
  std::unique_ptr<asio::steady_timer> timer_;
};

namespace detail {

// The workers' shared executor, without serialisation, for this runtime's own waits.
asio::any_io_executor executor();

// Work handed to post, with its type erased.
class PostedWork {
 public:
  virtual ~PostedWork() = default;
  virtual void run() noexcept = 0;
};
void post_work(std::unique_ptr<PostedWork> work);

// What an abort needs. `cancel` is touched only on `executor`, the task's own serial executor.
struct TaskControl {
  asio::any_io_executor executor;
  std::uint64_t generation = fork_generation();  // the process (fork_generation) that runs it
  asio::cancellation_signal cancel;
  std::atomic<bool> abort_requested{false};
  std::atomic<bool> finished{false};
};

std::shared_ptr<TaskControl> new_task_control();
void request_abort(const std::shared_ptr<TaskControl>& control);
// Runs on the task's executor when the task has ended; no abort reaches it afterwards.
void mark_finished(TaskControl& control);
JoinError describe_failure(std::exception_ptr error, const TaskControl& control);

template <typename T>
struct JoinState {
  std::shared_ptr<TaskControl> control = new_task_control();
  ForkSafeMutex mutex;
  std::optional<JoinResult<T>> result;  // guarded by mutex; set once, taken by the joiner
  WakeSignal finished;                  // fired after `result` is set

  template <typename... Value>
  void complete(std::exception_ptr error, Value&&... value) {
    mark_finished(*control);
    {
      std::scoped_lock lock(mutex);
      if (error) {
        result.emplace(tl::unexpected(describe_failure(error, *control)));
      } else {
        result.emplace(std::forward<Value>(value)...);
      }
    }
    finished.fire();
  }

  bool has_result() {
    std::scoped_lock lock(mutex);
    return result.has_value();
  }

  JoinResult<T> take() {
    std::scoped_lock lock(mutex);
    JoinResult<T> taken = std::move(*result);
    result.reset();
    return taken;
  }
};

template <typename F>
Task<std::invoke_result_t<F&>> call_in_task(F f) {
  co_return f();
}

}  // namespace detail

// Stops a task; copyable, so a cancellation callback can hold one while the join handle is
// elsewhere.
class AbortHandle {
 public:
  void abort() const { detail::request_abort(control_); }
  bool is_finished() const { return control_->finished.load(std::memory_order_acquire); }

 private:
  template <typename T>
  friend class JoinHandle;
  explicit AbortHandle(std::shared_ptr<detail::TaskControl> control)
      : control_(std::move(control)) {}
  std::shared_ptr<detail::TaskControl> control_;
};

template <typename T>
class JoinHandle {
 public:
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;

  void abort() const { detail::request_abort(state_->control); }
  AbortHandle abort_handle() const { return AbortHandle(state_->control); }
  bool is_finished() const { return state_->control->finished.load(std::memory_order_acquire); }

  // Waits for the task's end and gives its result. The result is handed out once; a second join
  // waits forever. Throws when the awaiting task is itself aborted.
  Task<JoinResult<T>> join() {
    auto waiter = state_->finished.arm();
    if (!state_->has_result()) co_await waiter.wait();
    co_return state_->take();
  }

  // The same for a plain thread, which it blocks.
  JoinResult<T> block() {
    auto waiter = state_->finished.arm();
    if (!state_->has_result()) waiter.block_until(kNoDeadline);
    return state_->take();
  }

 private:
  template <typename U>
  friend JoinHandle<U> spawn(Task<U> task);
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::JoinState<T>> state_;
};

template <typename T>
JoinHandle<T> spawn(Task<T> task) {
  auto state = std::make_shared<detail::JoinState<T>>();
  asio::co_spawn(state->control->executor, std::move(task),
                 asio::bind_cancellation_slot(state->control->cancel.slot(),
                                              [state](std::exception_ptr error, auto&&... value) {
                                                state->complete(
                                                    error, std::forward<decltype(value)>(value)...);
                                              }));
  return JoinHandle<T>(std::move(state));
}

template <typename F>
void post(F work) {
  class Held final : public detail::PostedWork {
   public:
    explicit Held(F held) : work_(std::move(held)) {}
    void run() noexcept override { work_(); }

   private:
    F work_;
  };
  detail::post_work(std::make_unique<Held>(std::move(work)));
}

// Runs a plain callable on a worker; its result (or what it throws) is the task's result. A
// callable has no suspension point, so an abort does not stop it.
template <typename F>
JoinHandle<std::invoke_result_t<F&>> spawn_call(F f) {
  return spawn(detail::call_in_task(std::move(f)));
}

}  // namespace platform::runtime
