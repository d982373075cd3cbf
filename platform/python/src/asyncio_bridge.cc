#include "platform/python/asyncio_bridge.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "counting_gate.h"
#include "exit_mailbox.h"
#include "hand_over_future.h"
#include "platform/python/interpreter_lock.h"
#include "platform/python/types.h"
#include "platform/runtime/made_once.h"
#include "platform/runtime/scheduler.h"
#include "wait_future.h"

namespace platform::python {

namespace {

// Lets task threads attach to the interpreter until its exit callbacks run.
// Outlives every task thread. First used on a worker, which a fork may catch making it.
detail::CountingGate& gate() {
  static constinit runtime::MadeOnce<detail::CountingGate> made;
  return made.get([] { return new detail::CountingGate(); });
}

// Refuses every later attach and waits for the attached threads to leave, giving up the
// interpreter lock meanwhile, since those threads need it. The loops with tasks pending get
// their mailboxes first, so that every task that finds the gate closed has one to leave its
// completion in.
PyObject* close_gate(PyObject*, PyObject*) {
  detail::open_exit_mailboxes();
  gate().close();
  PyThreadState* saved = PyEval_SaveThread();
  gate().wait_until_empty();
  PyEval_RestoreThread(saved);
  mark_interpreter_exit();
  Py_RETURN_NONE;
}

// An interned str made once and kept for the process, for method names called on every
// completion.
PyObject* interned(const char* text) { return PyUnicode_InternFromString(text); }

constexpr char kTicketName[] = "platform.python.wait_ticket";

PyObject* weak_future_of(PyObject* ticket) {
  return static_cast<PyObject*>(PyCapsule_GetPointer(ticket, kTicketName));
}

// Freed with the completion's arguments, whether or not the loop ran it: a wait's future still
// pending then never gets the completion (its loop refused it, or dropped it at its close), so
// nothing will read it, and it no longer keeps its readers alive. One that the completion made
// done needs no keeping either: the loop holds its scheduled callbacks, and them with it.
void free_ticket(PyObject* ticket) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  Ref weak = Ref::steal(weak_future_of(ticket));
  Ref future = weak ? Ref::steal(PyObject_CallNoArgs(weak.get())) : Ref();
  if (future && future.get() != Py_None) detail::forget_readers(future.get());
  PyErr_Clear();
  PyErr_Restore(type, value, trace);
}

// complete(future, failed, payload, taken): sets the payload as the future's exception (failed
// true) or result, unless the future is cancelled or gone (`future` is the future itself, or a
// wait's ticket, which holds a weak reference to it); a result goes with the capsule of what the
// task took (or None), which an exception, or a cancelled or freed future, drops. Runs on the
// loop's thread.
PyObject* complete_future(PyObject*, PyObject* args) {
  static PyObject* const cancelled_name = interned("cancelled");
  static PyObject* const result_name = interned("set_result");
  static PyObject* const exception_name = interned("set_exception");
  if (cancelled_name == nullptr || result_name == nullptr || exception_name == nullptr) {
    return nullptr;
  }
  if (PyTuple_Size(args) != 4) {
    PyErr_SetString(PyExc_TypeError, "_complete_future takes 4 arguments");
    return nullptr;
  }
  PyObject* given = PyTuple_GetItem(args, 0);
  Ref future = PyCapsule_IsValid(given, kTicketName) == 1
                   ? Ref::steal(PyObject_CallNoArgs(weak_future_of(given)))
                   : Ref::borrow(given);
  if (!future) return nullptr;
  if (future.get() == Py_None) Py_RETURN_NONE;
  const bool failed = PyTuple_GetItem(args, 1) == Py_True;
  PyObject* payload = PyTuple_GetItem(args, 2);
  PyObject* taken = PyTuple_GetItem(args, 3);
  Ref cancelled = Ref::steal(PyObject_CallMethodObjArgs(future.get(), cancelled_name, nullptr));
  if (!cancelled) return nullptr;
  if (PyObject_IsTrue(cancelled.get()) == 1) Py_RETURN_NONE;
  if (!failed && taken != Py_None) {
    Result<void> handed = detail::hand_over_result(future.get(), payload, taken);
    if (!handed) {
      std::move(handed.error()).raise();
      return nullptr;
    }
    Py_RETURN_NONE;
  }
  // Called with the payload as one object: a tuple result must not be spread into arguments.
  Ref done = Ref::steal(PyObject_CallMethodObjArgs(
      future.get(), failed ? exception_name : result_name, payload, nullptr));
  if (!done) return nullptr;
  Py_RETURN_NONE;
}

struct CancelLink {
  runtime::AbortHandle abort;
  std::shared_ptr<std::atomic<bool>> cancelled;
  bool ends_with_future;  // a wait: its future freed or done, nobody is left to wait for
};

void stop_task(const CancelLink& link) {
  link.cancelled->store(true, std::memory_order_release);
  link.abort.abort();
}

constexpr char kCancelLinkName[] = "platform.python.cancel_link";

// The future's done-callback, the first: a cancelled future aborts its task.
PyObject* on_future_done(PyObject* capsule, PyObject* future) {
  static PyObject* const cancelled_name = interned("cancelled");
  if (cancelled_name == nullptr) return nullptr;
  detail::forget_readers(future);
  Ref cancelled = Ref::steal(PyObject_CallMethodObjArgs(future, cancelled_name, nullptr));
  if (!cancelled) return nullptr;
  if (PyObject_IsTrue(cancelled.get()) == 1) {
    auto* link = static_cast<CancelLink*>(PyCapsule_GetPointer(capsule, kCancelLinkName));
    if (link == nullptr) return nullptr;
    stop_task(*link);
  }
  Py_RETURN_NONE;
}

// Freed with the future's done callbacks: when the future is freed, or once they have run.
void free_cancel_link(PyObject* capsule) {
  auto* link = static_cast<CancelLink*>(PyCapsule_GetPointer(capsule, kCancelLinkName));
  if (link != nullptr && link->ends_with_future) stop_task(*link);
  delete link;
}

PyMethodDef kCloseGate{"_close_task_gate", close_gate, METH_NOARGS, nullptr};
PyMethodDef kCompleteFuture{"_complete_future", complete_future, METH_VARARGS, nullptr};
PyMethodDef kOnFutureDone{"_on_future_done", on_future_done, METH_O, nullptr};

// Where the outcome goes, with everything the hand-over needs made beforehand on the caller's
// thread, so the task holds the interpreter lock as briefly as it can. The references are
// dropped on the task's thread, queued when it does not hold the interpreter lock.
struct Target {
  explicit Target(PyObject* loop) : pending(loop) {}

  AnyThreadRef call_soon;  // the loop's call_soon_threadsafe, which holds the loop
  AnyThreadRef future;     // a weak reference to it
  AnyThreadRef kept;       // the future itself, unless the task is a wait
  AnyThreadRef keywords;   // {"context": the copied context}
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  detail::PendingOnLoop pending;  // declared last: stops counting before the loop may go
};

// The callable that completes a future on its loop; made once and kept for the process.
PyObject* completer() {
  static PyObject* const made = PyCFunction_New(&kCompleteFuture, nullptr);
  return made;
}

FutureOutcome failure_outcome(std::string message) {
  return [message = std::move(message)]() -> Result<Ref> {
    return fail(PyError::lazy(PyExc_RuntimeError, message));
  };
}

// The outcome's value; a C++ exception from it fails the future as a failed task does.
Result<Ref> run_outcome(const FutureOutcome& outcome) {
  try {
    return outcome();
  } catch (const std::exception& error) {
    return failure_outcome(error.what())();
  } catch (...) {
    pass_thread_end();
    return failure_outcome("background task failed")();
  }
}

// What the completion names its future by: the future itself, held until the loop has run the
// completion, or for a wait a ticket (see free_ticket): a wait's future is held by its readers
// (wait_future.h), and one that nobody reads may go.
Ref future_named(const Target& target) {
  if (target.kept.get() != nullptr) return Ref::borrow(target.kept.get());
  Ref weak = Ref::borrow(target.future.get());
  Ref ticket = Ref::steal(PyCapsule_New(weak.get(), kTicketName, free_ticket));
  if (ticket) static_cast<void>(weak.release());  // the ticket owns it now
  return ticket;
}

// Under the interpreter lock: hands the outcome to the loop. A loop that refuses the completion
// (closed) has nobody left to complete the future for, so its error is dropped, and with it what
// the task took, which is then given back.
void hand_to_loop(const Target& target, const FutureOutcome& outcome, Taken taken) {
  Result<Ref> value = run_outcome(outcome);
  const bool failed = !value.has_value();
  Ref payload = failed ? std::move(value.error()).into_instance() : std::move(*value);
  Ref held = Ref::borrow(Py_None);
  if (taken) {
    Result<Ref> capsule = detail::taken_capsule(std::move(taken));
    held = capsule ? std::move(*capsule) : Ref();
  }
  Ref future = payload && held ? future_named(target) : Ref();
  Ref args = future
                 ? Ref::steal(PyTuple_Pack(5, completer(), future.get(),
                                           failed ? Py_True : Py_False, payload.get(), held.get()))
                 : Ref();
  Ref handle =
      args ? Ref::steal(PyObject_Call(target.call_soon.get(), args.get(), target.keywords.get()))
           : Ref();
  if (!handle) PyErr_Clear();
}

// A completion that found the attach gate closed, carried out by its loop's thread.
class ExitCompletion final : public detail::PostedCompletion {
 public:
  ExitCompletion(std::shared_ptr<Target> target, ReturnableOutcome done)
      : target_(std::move(target)), done_(std::move(done)) {}

  void deliver() override {
    // A cancelled future takes nothing: what was taken goes back at once.
    if (!target_->cancelled->load(std::memory_order_acquire)) {
      hand_to_loop(*target_, done_.outcome, std::move(done_.taken));
    }
    done_.outcome = nullptr;
  }

 private:
  std::shared_ptr<Target> target_;
  ReturnableOutcome done_;
};

// Leaves the completion in the mailbox of the future's loop; without one it is dropped, and
// with it what the task took, which then goes back.
void post_after_exit(std::shared_ptr<Target> target, ReturnableOutcome done) {
  const detail::PendingOnLoop& pending = target->pending;
  std::unique_ptr<detail::PostedCompletion> completion =
      std::make_unique<ExitCompletion>(std::move(target), std::move(done));
  static_cast<void>(pending.post(completion));
}

ReturnableOutcome returnable(FutureOutcome outcome) { return {std::move(outcome), Taken()}; }
ReturnableOutcome returnable(ReturnableOutcome outcome) { return outcome; }

template <class Outcome>
runtime::Task<void> run_bridged(runtime::Task<Outcome> task, std::shared_ptr<Target> target) {
  // A wait whose future went before it started takes nothing; later aborts reach its waits.
  if (target->cancelled->load(std::memory_order_acquire)) co_return;
  ReturnableOutcome done;
  try {
    Outcome given = co_await std::move(task);
    done = returnable(std::move(given));
  } catch (const std::exception& error) {
    done.outcome = failure_outcome(error.what());
  } catch (...) {
    pass_thread_end();
    done.outcome = failure_outcome("background task failed");
  }
  // Every way out below that does not reach the future drops what was taken, and so gives back.
  if (target->cancelled->load(std::memory_order_acquire)) co_return;
  TaskAttachScope attached;
  if (!attached.attached()) {
    post_after_exit(std::move(target), std::move(done));
    co_return;
  }
  hand_to_loop(*target, done.outcome, std::move(done.taken));
  done.outcome = nullptr;  // drops what it holds while the lock is held
  target.reset();
}

}  // namespace

Result<void> guard_interpreter_exit() {
  static bool registered = false;  // guarded by the interpreter lock
  if (registered) return {};
  Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return fail_fetched();
  Ref close = Ref::steal(PyCFunction_New(&kCloseGate, nullptr));
  if (!close) return fail_fetched();
  Ref done = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", close.get()));
  if (!done) return fail_fetched();
  registered = true;
  return {};
}

namespace detail {

GatePass::GatePass() : entered_(gate().try_enter()) {}

GatePass::~GatePass() {
  if (entered_) gate().leave();
}

}  // namespace detail

TaskAttachScope::TaskAttachScope() {
  if (pass_.entered()) attached_.emplace();
}

namespace {

// Looks the module's function up into `kept` on first use, kept for the process (an import per
// call would cost more than the rest of the call's own work); false with the error pending.
bool kept_function(PyObject*& kept, const char* module, const char* name) {
  if (kept != nullptr) return true;
  Ref imported = Ref::steal(PyImport_ImportModule(module));
  if (!imported) return false;
  kept = PyObject_GetAttrString(imported.get(), name);
  return kept != nullptr;
}

// Whether a task spawned now could still attach to complete its future.
bool tasks_may_attach() { return detail::GatePass().entered(); }

template <class Outcome>
Result<Ref> spawn_bridged(runtime::Task<Outcome> task, DroppedFuture dropped) {
  const bool wait = dropped == DroppedFuture::kTaskEnds;
  static PyObject* get_running_loop = nullptr;
  static PyObject* copy_context = nullptr;
  if (!kept_function(get_running_loop, "asyncio", "get_running_loop") ||
      !kept_function(copy_context, "contextvars", "copy_context")) {
    return fail_fetched();
  }
  Ref loop = Ref::steal(PyObject_CallNoArgs(get_running_loop));
  if (!loop) return fail_fetched();
  Ref context = Ref::steal(PyObject_CallNoArgs(copy_context));
  if (!context) return fail_fetched();
  Ref future;
  if constexpr (std::is_same_v<Outcome, ReturnableOutcome>) {
    Result<Ref> made = detail::new_hand_over_future(loop.get());
    if (!made) return made;
    future = std::move(*made);
  } else if (wait) {
    Result<Ref> made = detail::new_wait_future(loop.get());
    if (!made) return made;
    future = std::move(*made);
  } else {
    future = Ref::steal(PyObject_CallMethod(loop.get(), "create_future", nullptr));
    if (!future) return fail_fetched();
  }
  Result<void> guarded = guard_interpreter_exit();
  if (!guarded) return fail(std::move(guarded.error()));
  // After the exit hook has closed the gate a completion reaches its future only through the
  // loop's mailbox. A wait on the thread that ends the interpreter (in a later exit callback)
  // fails at once instead, so that no wait holds the exit up; a daemon thread's waits run on.
  if (wait && detail::ends_interpreter && !tasks_may_attach()) {
    return fail(PyError::lazy(PyExc_RuntimeError, "failed to attach to Python interpreter"));
  }

  Ref call_soon = Ref::steal(PyObject_GetAttrString(loop.get(), "call_soon_threadsafe"));
  if (!call_soon) return fail_fetched();
  Ref keywords = Ref::steal(PyDict_New());
  if (!keywords || PyDict_SetItemString(keywords.get(), "context", context.get()) != 0) {
    return fail_fetched();
  }
  if (completer() == nullptr) return fail_fetched();

  auto target = std::make_shared<Target>(loop.get());
  target->call_soon = AnyThreadRef::steal(call_soon.release());
  Ref weak = Ref::steal(PyWeakref_NewRef(future.get(), nullptr));
  if (!weak) return fail_fetched();
  target->future = AnyThreadRef::steal(weak.release());
  if (!wait) target->kept = AnyThreadRef::steal(Ref::borrow(future.get()).release());
  target->keywords = AnyThreadRef::steal(keywords.release());
  std::shared_ptr<std::atomic<bool>> cancelled = target->cancelled;
  runtime::JoinHandle<void> handle = runtime::spawn(run_bridged(std::move(task), target));
  // The future is not handed out when this fails, so the task is stopped without completing it.
  auto stop = [&] {
    cancelled->store(true, std::memory_order_release);
    handle.abort();
  };
  auto link = std::make_unique<CancelLink>(CancelLink{handle.abort_handle(), cancelled, wait});
  Ref capsule = Ref::steal(PyCapsule_New(link.get(), kCancelLinkName, free_cancel_link));
  if (!capsule) {
    stop();
    return fail_fetched();
  }
  static_cast<void>(link.release());  // the capsule owns it now
  Ref callback = Ref::steal(PyCFunction_New(&kOnFutureDone, capsule.get()));
  Result<void> added = callback ? detail::add_own_done_callback(future.get(), callback.get())
                                : Result<void>(fail_fetched());
  if (!added) {
    stop();
    return fail(std::move(added.error()));
  }
  return future;
}

}  // namespace

Result<Ref> spawn_for_future(runtime::Task<FutureOutcome> task, DroppedFuture dropped) {
  return spawn_bridged(std::move(task), dropped);
}

Result<Ref> spawn_for_future(runtime::Task<ReturnableOutcome> task) {
  return spawn_bridged(std::move(task), DroppedFuture::kTaskEnds);
}

}  // namespace platform::python
