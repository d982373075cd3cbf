// Completions of bridged tasks (asyncio_bridge.h) once the module's exit hook has closed the
// attach gate. From then on no task thread may take the interpreter lock, yet the interpreter
// runs on while later exit callbacks run, and so do the loops of daemon threads: a completion
// that such a loop is waiting for is left in the loop's mailbox, and the loop's own thread,
// woken through a descriptor it reads, carries it out with the interpreter lock it has anyway.
//
// Every loop with a bridged task pending is counted; the exit hook gives each of them a mailbox
// (open_exit_mailboxes), and a loop that gets its first task later gets one then. A loop reads
// its mailbox only while it runs: a stopped loop leaves what is posted there until it runs again
// or the process ends; a closed one's mailbox, with its descriptor, goes once another loop gets
// a mailbox, and what was left there is dropped (what its tasks took goes back).
//
// Threading: PendingOnLoop is made with the interpreter lock held and may be destroyed on any
// thread; post() needs no interpreter lock. Nothing that calls into Python runs under the
// registry's lock.
#pragma once

#include <Python.h>

#include <memory>

namespace platform::python::detail {

// A completion carried out on its loop's thread, with the interpreter lock held.
class PostedCompletion {
 public:
  virtual ~PostedCompletion() = default;
  virtual void deliver() = 0;
};

// Counts one task pending on `loop` for the life of the object; the caller keeps the loop alive
// meanwhile. Made once the exit hook has run, it gives the loop a mailbox if it has none.
class PendingOnLoop {
 public:
  explicit PendingOnLoop(PyObject* loop);
  ~PendingOnLoop();
  PendingOnLoop(const PendingOnLoop&) = delete;
  PendingOnLoop& operator=(const PendingOnLoop&) = delete;

  // Leaves `completion` in the loop's mailbox; false, with nothing done, when it has none.
  bool post(std::unique_ptr<PostedCompletion>& completion) const;

 private:
  PyObject* loop_;
};

// Called by the exit hook, with the interpreter lock held, before it closes the attach gate.
void open_exit_mailboxes();

}  // namespace platform::python::detail
