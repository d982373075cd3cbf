// Python exceptions as values: a failure is carried as a PyError until a boundary with the
// interpreter raises it, and every fallible helper returns Result<T>.
//
// Threading: every function here needs the interpreter lock, with one exception: a lazy
// PyError of a static class (the interpreter's own exception classes, which live for the
// process and are not reference-counted here) may be made, moved and dropped on any thread.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/python/ref.h"

namespace platform::python {

class PyError {
 public:
  // A lazy error: the instance is made from the class and the text only when it is raised or
  // turned into an object. The class is borrowed; a class made at run time gets a reference of
  // the error's own.
  static PyError lazy(PyObject* type, std::string message);
  // Takes the exception pending on the calling thread; when none is pending, a SystemError
  // "attempted to fetch exception but none was set".
  static PyError fetch();
  // An error for an exception instance that already exists.
  static PyError from_instance(Ref instance);

  // Makes this the pending exception of the calling thread.
  void raise() &&;
  // The exception instance; a failure while making a lazy one gives that failure instead.
  Ref into_instance() &&;
  // Whether the exception's class is `type` or a subclass of it.
  bool matches(PyObject* type) const;
  // The text: the lazy message, or str() of the instance.
  std::string message() const;

 private:
  PyError() = default;
  PyObject* type_ = nullptr;  // the lazy error's class
  Ref owned_type_;            // holds type_ when it is a class made at run time
  std::string message_;
  Ref instance_;
};

template <class T>
using Result = tl::expected<T, PyError>;
using Failure = tl::unexpected<PyError>;

inline Failure fail(PyError error) { return Failure(std::move(error)); }
inline Failure fail_type_error(std::string message) {
  return fail(PyError::lazy(PyExc_TypeError, std::move(message)));
}
inline Failure fail_value_error(std::string message) {
  return fail(PyError::lazy(PyExc_ValueError, std::move(message)));
}
inline Failure fail_runtime_error(std::string message) {
  return fail(PyError::lazy(PyExc_RuntimeError, std::move(message)));
}
inline Failure fail_fetched() { return fail(PyError::fetch()); }

// The type's qualified name ("Halyard", "str").
std::string qualified_type_name(PyObject* type);
// TypeError "'{}' object is not an instance of '{}'" with the value's type and `expected`, or
// "'None' is not an instance of '{}'" for None.
PyError type_mismatch(PyObject* value, std::string_view expected);

// Text of a Python str; invalid UTF-8 input never reaches here since str holds code points,
// but a lone surrogate fails with the interpreter's UnicodeEncodeError.
Result<std::string_view> utf8_view(PyObject* text);
// A new str from UTF-8, each invalid sequence replaced by U+FFFD.
Ref text_from_utf8(std::string_view text);

}  // namespace platform::python
