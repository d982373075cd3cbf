// The method entry through which every call of a Halyard method passes: interpreter-lock
// bookkeeping, argument binding, typed-parameter conversion, the type check of `self`, the
// shared borrow of the instance, the raising of the body's error and the containment of
// internal faults.
//
// A keyword method is a type with
//   static constexpr platform::python::Signature kSignature;
//   using Typed = ...;  // the converted typed parameters
//   static Result<Typed> convert(const platform::python::BoundArguments&);
//   static Result<platform::python::Ref> run(HalyardObject&, const BoundArguments&, const Typed&);
// (UntypedParameters supplies the middle two), a no-argument method a type with
//   static Result<platform::python::Ref> run(HalyardObject&);
//
// Threading: entries run on the calling Python thread, which holds the interpreter lock and
// keeps it for the whole call.
#pragma once

#include <Python.h>

#include <string_view>

#include "halyard/src/lib/halyard_object.h"
#include "halyard/src/lib/internal_fault.h"
#include "platform/python/binder.h"
#include "platform/python/interpreter_lock.h"

namespace halyard::lib {

using platform::python::BoundArguments;
using platform::python::Ref;

consteval platform::python::Signature halyard_signature(std::string_view method,
                                                        std::string_view parameters) {
  return platform::python::make_signature("Halyard", method, parameters);
}

struct UntypedParameters {
  struct Typed {};
  static Result<Typed> convert(const BoundArguments&) { return Typed{}; }
};

namespace detail {

inline PyObject* finish(Result<Ref> result) {
  if (result) return result->release();
  std::move(result.error()).raise();
  return nullptr;
}

template <class Run>
Result<Ref> with_borrowed_self(PyObject* self, Run run) {
  Result<HalyardObject*> object = check_halyard_instance(self);
  if (!object) return platform::python::fail(std::move(object.error()));
  SharedBorrow borrow(**object);
  if (!borrow.held()) return platform::python::fail_runtime_error("Already mutably borrowed");
  return run(**object);
}

template <class Method>
Result<Ref> call_keyword(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  BoundArguments bound;
  Result<void> bound_ok = platform::python::bind(Method::kSignature, args, nargs, kwnames, bound);
  if (!bound_ok) return platform::python::fail(std::move(bound_ok.error()));
  Result<typename Method::Typed> typed = Method::convert(bound);
  if (!typed) return platform::python::fail(std::move(typed.error()));
  return with_borrowed_self(
      self, [&](HalyardObject& object) { return Method::run(object, bound, *typed); });
}

}  // namespace detail

template <class Method>
PyObject* keyword_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  platform::python::HeldLockScope held;
  return contain_faults(static_cast<PyObject*>(nullptr), [&] {
    return detail::finish(detail::call_keyword<Method>(self, args, nargs, kwnames));
  });
}

template <class Method>
PyObject* no_argument_entry(PyObject* self, PyObject*) {
  platform::python::HeldLockScope held;
  return contain_faults(static_cast<PyObject*>(nullptr), [&] {
    return detail::finish(detail::with_borrowed_self(self, Method::run));
  });
}

}  // namespace halyard::lib
