/*
 * Holds the exception class in a function-local static, so all callers share one object built on
 * first use.
 */
#include "halyard/src/lib/internal_fault.h"

namespace halyard::lib {

platform::python::ProcessException& internal_fault_class() {
  static platform::python::ProcessException fault_class("_halyard.InternalFault",
                                                        &PyExc_BaseException);
  return fault_class;
}

}  // namespace halyard::lib
