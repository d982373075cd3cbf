/*
 * Carries a Python exception as a C++ value in one of two forms: a type with a UTF-8 message, made
 * into an exception only when needed, or a finished instance. fetch moves the interpreter's
 * pending exception into a PyError and raise moves it back, so the interpreter lock must be held
 * for both. The text helpers below convert between Python strings and UTF-8.
 */
#include "platform/python/error.h"

namespace platform::python {

PyError PyError::lazy(PyObject* type, std::string message) {
  PyError error;
  error.type_ = type;
  // A heap type can be freed, so the error holds a reference to it; static types need none.
  if ((PyType_GetFlags(reinterpret_cast<PyTypeObject*>(type)) & Py_TPFLAGS_HEAPTYPE) != 0) {
    error.owned_type_ = Ref::borrow(type);
  }
  error.message_ = std::move(message);
  return error;
}

PyError PyError::fetch() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) {
    return lazy(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  // The fetched value may be null or a bare message; normalizing makes it an instance, which then
  // carries the traceback itself.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(traceback);
  Py_XDECREF(type);
  return from_instance(Ref::steal(value));
}

PyError PyError::from_instance(Ref instance) {
  PyError error;
  error.instance_ = std::move(instance);
  return error;
}

void PyError::raise() && {
  if (instance_) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(instance_.get()));
    // PyErr_Restore takes over all three references, so the borrowed type needs one of its own.
    Py_INCREF(type);
    PyObject* traceback = PyException_GetTraceback(instance_.get());
    PyErr_Restore(type, instance_.release(), traceback);
    return;
  }
  Ref text = text_from_utf8(message_);
  // The failed decoding has left its own exception set, so the caller still finds one raised.
  if (!text) return;
  PyErr_SetObject(type_, text.get());
}

Ref PyError::into_instance() && {
  if (instance_) return std::move(instance_);
  Ref text = text_from_utf8(message_);
  Ref instance =
      text ? Ref::steal(PyObject_CallFunctionObjArgs(type_, text.get(), nullptr)) : Ref();
  if (instance) return instance;
  // When the exception cannot be built, the error raised by that attempt takes its place.
  return std::move(fetch().instance_);
}

// Compares by type alone, so a lazy error is matched without being built; subclasses match too.
bool PyError::matches(PyObject* type) const {
  PyObject* own = instance_ ? reinterpret_cast<PyObject*>(Py_TYPE(instance_.get())) : type_;
  return PyErr_GivenExceptionMatches(own, type) != 0;
}

// Empty when str() fails or its text has no UTF-8 form; neither failure is passed on.
std::string PyError::message() const {
  if (!instance_) return message_;
  Ref text = Ref::steal(PyObject_Str(instance_.get()));
  if (!text) {
    PyErr_Clear();
    return {};
  }
  Result<std::string_view> view = utf8_view(text.get());
  if (!view) return {};
  return std::string(*view);
}

std::string qualified_type_name(PyObject* type) {
  Ref name = Ref::steal(PyType_GetQualName(reinterpret_cast<PyTypeObject*>(type)));
  Result<std::string_view> view = name ? utf8_view(name.get()) : fail_fetched();
  if (!view) return "<unknown>";
  return std::string(*view);
}

// For the int 5 and "str" the message is "'int' object is not an instance of 'str'"; None is shown
// by value, not as NoneType.
PyError type_mismatch(PyObject* value, std::string_view expected) {
  if (value == Py_None) {
    return PyError::lazy(PyExc_TypeError,
                         "'None' is not an instance of '" + std::string(expected) + "'");
  }
  return PyError::lazy(PyExc_TypeError,
                       "'" + qualified_type_name(reinterpret_cast<PyObject*>(Py_TYPE(value))) +
                           "' object is not an instance of '" + std::string(expected) + "'");
}

// The view points into a buffer the string object keeps, so it is valid only while text is alive.
Result<std::string_view> utf8_view(PyObject* text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return fail_fetched();
  return std::string_view(data, static_cast<size_t>(size));
}

// Invalid bytes become U+FFFD instead of failing the decoding.
Ref text_from_utf8(std::string_view text) {
  return Ref::steal(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

}  // namespace platform::python
