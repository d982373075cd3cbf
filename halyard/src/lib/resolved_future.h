// ResolvedFuture: the awaitable that every synchronous Halyard method returns. It already
// holds the method's result; awaiting it hands the value back at once, without suspending the
// coroutine, and any later await or iteration gives None.
//
// Threading: made and used only on threads that hold the interpreter lock.
#pragma once

#include <Python.h>

#include "platform/python/error.h"
#include "platform/python/types.h"

namespace halyard::lib {

extern platform::python::ProcessType resolved_future_type_object;
inline platform::python::ProcessType& resolved_future_type() { return resolved_future_type_object; }

// A new ResolvedFuture holding `value` (ownership passes to it). When the object cannot be
// made, the value is released and the interpreter's error is given.
platform::python::Result<platform::python::Ref> new_resolved_future(platform::python::Ref value);

}  // namespace halyard::lib
