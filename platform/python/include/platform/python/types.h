// Type objects made from specs once per process, exception classes made once per process,
// containment of internal faults at the boundary with the interpreter, and registration of
// classes in a module.
//
// Threading: everything here needs the interpreter lock, which also serialises the first use
// of each ProcessType and ProcessException.
#pragma once

#include <Python.h>

#include <stdexcept>
#include <string>

#include "platform/python/error.h"

namespace platform::python {

// A broken invariant. Thrown only inside code that a fault boundary (contain_faults) wraps.
class InternalFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A type object made from a type description on first need and reused afterwards, also by later
// executions of the module; it lives for the process. Declare it at namespace scope: the
// constructor is constant, so no guard runs on each use.
class ProcessType {
 public:
  // `describe` gives the type description when the type is first made; `display_name` names the
  // class in the fault raised when it cannot be made and in the type-mismatch text.
  constexpr ProcessType(PyType_Spec* (*describe)(), const char* display_name)
      : describe_(describe), display_name_(display_name) {}
  // The type object; throws InternalFault when it cannot be made.
  PyTypeObject* get() {
    if (type_ == nullptr) make();
    return type_;
  }
  // Whether the object's type is this type or a subtype of it.
  bool is_instance(PyObject* object) {
    return Py_TYPE(object) == get() || PyType_IsSubtype(Py_TYPE(object), type_) != 0;
  }
  // The object itself, or TypeError "'{}' object is not an instance of '{}'".
  Result<PyObject*> check(PyObject* object) {
    if (is_instance(object)) return object;
    return fail(type_mismatch(object, display_name_));
  }

 private:
  void make();
  PyType_Spec* (*describe_)();
  const char* display_name_;
  PyTypeObject* type_ = nullptr;
};

// An exception class made on first need and kept for the process.
class ProcessException {
 public:
  // `dotted_name` is "module.Name"; `base` is read when the class is first made.
  ProcessException(const char* dotted_name, PyObject** base) : name_(dotted_name), base_(base) {}
  // The class, or nullptr with the interpreter's exception pending.
  PyObject* get();

 private:
  const char* name_;
  PyObject** base_;
  PyObject* type_ = nullptr;
};

// Sets an exception of the fault class with the text (a fixed text when it is empty). A fault
// while doing so ends the process: there is no sound state left to report from.
void raise_internal_fault(ProcessException& fault_class, const std::string& text);

// Called in a catch-all handler: when the exception handled is the C++ runtime's ending of the
// thread (abi::__forced_unwind, which the interpreter uses on a thread that asks for its lock
// while it ends), lets it go on unwinding to the thread's start; returns for any other.
void pass_thread_end();

// Runs body(); a C++ exception leaving it becomes a pending exception of the fault class and
// the result `failed` (NULL or -1), so no C++ exception unwinds into the interpreter. The one
// unwind that passes is the runtime's ending of the thread (the interpreter ends a thread that
// asks for its lock while it ends): it is not an exception of ours and must reach the thread's
// start, so nothing here is noexcept.
template <class Value, class Body>
Value contain_faults(ProcessException& fault_class, Value failed, Body&& body) {
  try {
    return body();
  } catch (const std::exception& fault) {
    raise_internal_fault(fault_class, fault.what());
  } catch (...) {
    pass_thread_end();
    raise_internal_fault(fault_class, std::string());
  }
  return failed;
}

// Appends `name` to the module's __all__ (made when missing) and sets the attribute. A failure
// to append is an InternalFault; a failure to set the attribute is the interpreter's error.
Result<void> add_to_module(PyObject* module, const char* name, PyObject* object);

}  // namespace platform::python
