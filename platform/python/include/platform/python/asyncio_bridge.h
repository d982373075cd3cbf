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
// A task may take something for the caller (an element popped from a list); its outcome then
// comes with a give-back that returns it when it does not reach the caller: the future was
// cancelled, building the result failed, or no loop or interpreter is left to take it.
//
// Interpreter exit: once the interpreter's exit callbacks have run, no task attaches to the
// interpreter any more (the stable interface cannot ask whether it is finalizing, and a thread
// that attaches then never returns). The exit callback waits, without the interpreter lock,
// for the tasks that are attached at that moment to finish.
//
// Threading: spawn_for_future needs the interpreter lock; the task runs on runtime workers
// without it.
#pragma once

#include <Python.h>

#include <functional>
#include <optional>

#include "platform/python/error.h"
#include "platform/python/interpreter_lock.h"
#include "platform/runtime/task.h"

namespace platform::python {

// Run with the interpreter lock held: the future's result, or the exception to set on it.
using FutureOutcome = std::function<Result<Ref>()>;

// An outcome with its give-back (see above), which runs at most once, either on the task's
// thread without the interpreter lock or on any thread with it; empty when nothing was taken.
struct ReturnableOutcome {
  FutureOutcome outcome;
  std::function<void()> give_back;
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

// The future that the task's outcome completes. Without a running event loop: the RuntimeError
// of asyncio.get_running_loop().
Result<Ref> spawn_for_future(runtime::Task<FutureOutcome> task);
Result<Ref> spawn_for_future(runtime::Task<ReturnableOutcome> task);

}  // namespace platform::python
