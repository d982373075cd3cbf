// The future of a bridged task that took something for the caller (asyncio_bridge.h): a
// subclass of asyncio.Future whose result, once set, counts as delivered, with one exception.
// An await of it whose task is cancelled after the result was set and before the await resumed
// with it (the task's wake-up was already due) gives the result back through the task's Taken,
// kept beside the result for that; the future's result() then raises CancelledError.
// The class itself is written in Python (the limited interface cannot derive a C type from
// asyncio.Future, whose size it does not know) and made once per process.
//
// Threading: everything here needs the interpreter lock.
#pragma once

#include <Python.h>

#include "platform/python/asyncio_bridge.h"

namespace platform::python::detail {

// A new pending future of the class, bound to `loop`.
Result<Ref> new_hand_over_future(PyObject* loop);

// A capsule that owns `taken`; dropping the capsule drops it.
Result<Ref> taken_capsule(Taken taken);

// Sets `payload` as the future's result, with the Taken of `capsule` (from taken_capsule) kept
// beside it; from then on dropping the capsule counts as delivered.
Result<void> hand_over_result(PyObject* future, PyObject* payload, PyObject* capsule);

}  // namespace platform::python::detail
