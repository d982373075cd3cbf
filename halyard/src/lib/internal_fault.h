// The exception class of internal faults of _halyard: a broken invariant inside the module is
// raised as `_halyard.InternalFault`, derived directly from BaseException, so that a handler
// for Exception does not swallow it. The class is not an attribute of the module.
//
// Threading: needs the interpreter lock.
#pragma once

#include "platform/python/types.h"

namespace halyard::lib {

platform::python::ProcessException& internal_fault_class();

// Runs body() and contains every C++ exception that leaves it as an InternalFault exception;
// gives `failed` then. The ending of the thread passes through (platform/python/types.h).
template <class Value, class Body>
Value contain_faults(Value failed, Body&& body) {
  return platform::python::contain_faults(internal_fault_class(), failed,
                                          static_cast<Body&&>(body));
}

}  // namespace halyard::lib
