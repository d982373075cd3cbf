// The bridge between background tasks of the runtime and the asyncio event loop of the
// calling Python thread: a task's outcome completes an asyncio future on that loop.
//
// spawn_for_future takes the running loop and a copy of the current context variables, makes
// a future on that loop, spawns the task on the runtime and returns the future. When the task
// ends, the bridge takes the interpreter lock on the task's thread, runs the outcome the task
// gave (which builds the result object or the exception), and hands it to the loop through its
// thread-safe call-soon, in the copied context; the loop's thread then sets it on the future
// unless the future has been cancelled. Cancelling the future aborts the task, which then
// completes nothing.
//
// A task may take something for the caller (an element popped from a list); what it took is
// then held, from the take on, by a Taken (taken.h) that goes back when dropped unclaimed: the
// task was aborted, the future was cancelled, building the result failed, no loop or interpreter
// is left to take it, or the future was dropped with its result unread. The future of such a
// task is of the bridge's own subclass of asyncio.Future, which keeps the Taken beside its
// result: the first read of the result (an await that resumes with it, result(), a done
// callback that reads it) claims it. A task cancelled after the result was set wakes with a
// read of it that it then withdraws; a result that no other read claims by the time the loop has
// run the callbacks due then goes back, and the future reads from then on as cancelled. What was
// claimed is never given back.
//
// A wait (a blocking call) is done for its future's reader alone. The bridge holds its future
// only weakly, and the future keeps itself alive while a done callback will read it (an
// awaiting task's among them, wait_future.h); a future dropped unread is freed, and its task is
// aborted then: it takes nothing more, and what it took goes back. Any other task runs to its
// end, and the bridge holds its future strongly until the loop has run its completion, so that
// a task awaiting it, held by nobody else, resumes. A loop that refuses a completion (closed)
// keeps nothing of the call: the future lets its readers go, and what the task took goes back.
//
// Interpreter exit: once the bridge's exit callback has run, no task attaches to the
// interpreter any more (the stable interface cannot ask whether it is finalizing, and a thread
// that attaches then never returns). The exit callback gives every loop with a task pending a
// mailbox (exit_mailbox.h), waits, without the interpreter lock, for the tasks that are attached
// at that moment to finish, then marks the exit as under way (interpreter_lock.h), after which
// only the ending thread releases references. A task that ends later leaves its completion in
// its loop's mailbox, which the loop's own thread carries out while the loop runs: a daemon
// thread's calls end as at any other time, their deadlines included. A wait made on the thread
// that ends the interpreter then fails at once, so that no wait holds the exit up.
//
// Threading: spawn_for_future needs the interpreter lock; the task runs on runtime workers
// without it.
#pragma once

#include <Python.h>

#include <functional>
#include <optional>
#include <utility>

#include "platform/python/error.h"
#include "platform/python/interpreter_lock.h"
#include "platform/python/taken.h"
#include "platform/runtime/task.h"

namespace platform::python {

// Run with the interpreter lock held: the future's result, or the exception to set on it.
using FutureOutcome = std::function<Result<Ref>()>;

// An outcome and what the task took for it.
struct ReturnableOutcome {
  FutureOutcome outcome;
  Taken taken;
};

namespace detail {
// One pass through the exit gate: entered on construction while the gate is open, left on
// destruction, so that no throw in between leaves the exit callback waiting for it.
class GatePass {
 public:
  GatePass();
  ~GatePass();
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};
}  // namespace detail

// Attaches a task's thread to the interpreter for the life of the scope, unless the
// interpreter's exit callbacks have run (see above); attached() tells whether it did. For
// tasks that call into Python themselves rather than through a future's outcome.
class TaskAttachScope {
 public:
  TaskAttachScope();
  TaskAttachScope(const TaskAttachScope&) = delete;
  TaskAttachScope& operator=(const TaskAttachScope&) = delete;
  bool attached() const { return attached_.has_value() && attached_->attached(); }

 private:
  detail::GatePass pass_;  // declared first: left only after the lock is given back
  std::optional<AttachedScope> attached_;
};

// Registers the exit callback above, once per process; later calls do nothing. Registered
// early (at a module's import), it runs after the exit callbacks registered later. The first
// spawn_for_future registers it too.
Result<void> guard_interpreter_exit();

// What dropping the future unread does to its task.
enum class DroppedFuture {
  kTaskRunsOn,  // nothing: the task runs to its end, and the bridge holds the future till then
  kTaskEnds,    // the task is a wait for the future's reader, and ends (see above)
};

// The future that the task's outcome completes. Without a running event loop: the RuntimeError
// of asyncio.get_running_loop(). A wait made on the thread that ends the interpreter once the
// exit callback has closed the gate fails at once: RuntimeError "failed to attach to Python
// interpreter". A task that takes something is a wait.
Result<Ref> spawn_for_future(runtime::Task<FutureOutcome> task,
                             DroppedFuture dropped = DroppedFuture::kTaskRunsOn);
Result<Ref> spawn_for_future(runtime::Task<ReturnableOutcome> task);

}  // namespace platform::python
