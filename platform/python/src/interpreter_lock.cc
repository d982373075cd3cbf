#include "platform/python/interpreter_lock.h"

#include <mutex>
#include <vector>

#include "platform/runtime/fork.h"
#include "platform/runtime/made_once.h"
#include "platform/runtime/scheduler.h"
#include "platform/runtime/wake_signal.h"

namespace platform::python {

namespace detail {

thread_local constinit int lock_depth __attribute__((tls_model("initial-exec"))) = 0;
std::atomic<bool> releases_pending{false};
std::atomic<bool> exit_under_way{false};
thread_local constinit bool ends_interpreter = false;

namespace {

// Free in a child made by fork(), where a worker of the parent may have held it.
runtime::ForkSafeMutex& pending_mutex() {
  static constinit runtime::MadeOnce<runtime::ForkSafeMutex> made;
  return made.get([] { return new runtime::ForkSafeMutex(); });
}

// Leaked on purpose: releases may be queued while the process shuts down.
std::vector<PyObject*>& pending_releases() {
  static constinit runtime::MadeOnce<std::vector<PyObject*>> made;
  return made.get([] { return new std::vector<PyObject*>(); });
}

}  // namespace

void carry_out_pending_releases() {
  std::vector<PyObject*> batch;
  {
    std::lock_guard lock(pending_mutex());
    batch.swap(pending_releases());
    releases_pending.store(false, std::memory_order_release);
  }
  // Outside the mutex: a destructor run by a release may itself queue or release references.
  for (PyObject* object : batch) Py_DECREF(object);
}

}  // namespace detail

namespace {

// A runtime worker attaches again and again, and making and freeing a thread state each time
// costs more than taking the lock. So its first attach makes one and keeps it, held by an
// outer PyGILState_Ensure that is never released; the scopes' own Ensure and Release then only
// take and give back the lock. The interpreter frees the kept states at its end, after its exit
// callbacks have closed the gate through which workers attach (asyncio_bridge.h).
void keep_worker_thread_state() {
  thread_local bool kept = false;
  if (kept || !runtime::on_worker_thread()) return;
  kept = true;
  static_cast<void>(PyGILState_Ensure());
  static_cast<void>(PyEval_SaveThread());
}

}  // namespace

AttachedScope::AttachedScope() {
  if (holds_interpreter_lock()) {
    attached_ = true;
  } else if (Py_IsInitialized()) {
    keep_worker_thread_state();
    // The lock may be held by another thread for as long as its switch interval: the waits
    // that this worker has yet to resume go on without it.
    runtime::hand_on_fired_waits();
    state_ = PyGILState_Ensure();
    took_lock_ = true;
    attached_ = true;
  }
  if (attached_) ++detail::lock_depth;
}

AttachedScope::~AttachedScope() {
  if (!attached_) return;
  --detail::lock_depth;
  if (took_lock_) PyGILState_Release(state_);
}

void mark_interpreter_exit() {
  detail::ends_interpreter = true;
  detail::exit_under_way.store(true, std::memory_order_relaxed);
}

void release_anywhere(PyObject* object) {
  if (object == nullptr) return;
  if (holds_interpreter_lock()) {
    if (may_release_references()) Py_DECREF(object);
    return;
  }
  std::lock_guard lock(detail::pending_mutex());
  detail::pending_releases().push_back(object);
  detail::releases_pending.store(true, std::memory_order_release);
}

}  // namespace platform::python
