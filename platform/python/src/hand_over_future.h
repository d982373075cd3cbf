// The future of a bridged task that took something for the caller (asyncio_bridge.h): a
// subclass of asyncio.Future that keeps the task's Taken beside its result. The first read of
// the result claims it. An awaiting task cancelled after the result was set wakes with a read of
// the result (a task's wake-up reads it before resuming) that does not reach it, so it withdraws
// that read; when no read is left, the result goes back once the loop has run the callbacks that
// were due (the other awaiters' wake-ups among them, which read it first), and the future turns
// into a GivenBackFuture, which reads as cancelled. Dropping the future with its result unclaimed
// gives it back too.
// The class itself is written in Python (the limited interface cannot derive a C type from
// asyncio.Future, whose size it does not know) and made once per process; its result(), which
// every awaiter's wake-up calls, is a C function (wait_future.h's method_attribute).
//
// Threading: everything here needs the interpreter lock.
#pragma once

#include <Python.h>

#include "platform/python/asyncio_bridge.h"

namespace platform::python::detail {

// A new pending future of the class, bound to `loop`.
Result<Ref> new_hand_over_future(PyObject* loop);

// A capsule that owns `taken`; dropping the capsule gives back what is still held.
Result<Ref> taken_capsule(Taken taken);

// Sets `payload` as the future's result, with the Taken of `capsule` (from taken_capsule) kept
// beside it.
Result<void> hand_over_result(PyObject* future, PyObject* payload, PyObject* capsule);

}  // namespace platform::python::detail
