/*
 * Makes type objects and exception classes on demand, raises internal faults as Python exceptions,
 * and enters objects into a module and its `__all__`. A type that cannot be made throws
 * InternalFault; an exception class that cannot be made comes back null with the Python error set.
 */
#include "platform/python/types.h"

#include <cxxabi.h>

#include <cstdlib>

namespace platform::python {

void ProcessType::make() {
  PyObject* made = PyType_FromSpec(describe_());
  if (made == nullptr) {
    const std::string cause = PyError::fetch().message();
    throw InternalFault("failed to create the type object of " + std::string(display_name_) + ": " +
                        cause);
  }
  type_ = reinterpret_cast<PyTypeObject*>(made);
}

PyObject* ProcessException::get() {
  // A failed creation leaves type_ null, so the next call tries again.
  if (type_ == nullptr) type_ = PyErr_NewException(name_, *base_, nullptr);
  return type_;
}

void raise_internal_fault(ProcessException& fault_class, const std::string& text) {
  try {
    PyObject* type = fault_class.get();
    if (type == nullptr) std::abort();
    PyError::lazy(type, text.empty() ? "internal fault without a message" : text).raise();
  } catch (...) {
    // Does not return for a forced unwind, which must go on; any other exception ends in the
    // abort.
    pass_thread_end();
    std::abort();
  }
}

// The ending has no exception object, so the handler's reference is bound to none: the
// sanitizer's null check does not apply to it.
__attribute__((no_sanitize("null"))) void pass_thread_end() {
  try {
    // Needs an exception being handled: without one, a bare rethrow terminates the process.
    throw;
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

Result<void> add_to_module(PyObject* module, const char* name, PyObject* object) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) != 0) {
      throw InternalFault("failed to create __all__: " + PyError::fetch().message());
    }
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text || !PyList_Check(all.get()) || PyList_Append(all.get(), text.get()) != 0) {
    // A tuple as `__all__` fails PyList_Check without setting a Python error, hence the fixed
    // text.
    throw InternalFault("failed to append " + std::string(name) + " to __all__: " +
                        (PyErr_Occurred() != nullptr ? PyError::fetch().message()
                                                     : std::string("__all__ is not a list")));
  }
  if (PyObject_SetAttrString(module, name, object) != 0) return fail_fetched();
  return {};
}

}  // namespace platform::python
