// The future of a bridged wait (asyncio_bridge.h): a subclass of asyncio.Future that the bridge
// holds only weakly, so that a future dropped unread is freed and its task ends. A future that a
// done callback will read is kept alive by the class itself until it is done: a task awaiting it
// (a task's wait is a done callback), gather, shield, a callback of the caller's. The event loop
// holds tasks only weakly, so a task that awaits the future, itself unreferenced, would otherwise
// be collected with the future. The bridge adds its own done callback past this count
// (add_own_done_callback), since that one reads nothing.
// The class itself is written in Python (the limited interface cannot derive a C type from
// asyncio.Future, whose size it does not know) and made once per process; its add_done_callback,
// which every await of a wait calls, is a C function bound through a descriptor of its own.
//
// Threading: everything here needs the interpreter lock.
#pragma once

#include <Python.h>

#include "platform/python/error.h"
#include "platform/python/ref.h"

namespace platform::python::detail {

// The class named `name` that Python `source` defines, run as a module of its own whose globals
// hold the entries of the dict `names` (or none, for a null `names`).
Result<Ref> class_from_source(const char* source, const char* name, PyObject* names);

// A class attribute that binds `def` (METH_FASTCALL, kept for the process) to each instance
// it is read from, as a function of a class source is bound: a method written in C for a class
// written in Python.
Result<Ref> method_attribute(PyMethodDef* def);

// The class, made on first use and kept for the process.
Result<Ref> wait_future_class();

// A new pending future of the class, bound to `loop`.
Result<Ref> new_wait_future(PyObject* loop);

// Called by the bridge's own done callback, and when the future's loop refuses its completion:
// the future needs no keeping any more.
void forget_readers(PyObject* future);

// Adds `callback` to any asyncio future without counting it as a reader.
Result<void> add_own_done_callback(PyObject* future, PyObject* callback);

}  // namespace platform::python::detail
