/*
 * Turns store errors into Python exceptions, looking the exception class up anew at each call, so
 * no class reference is kept between calls. Both store-error functions end in response_error,
 * which attaches to the interpreter first and settles for a plain Exception when the attach or the
 * lookup fails.
 */
#include "halyard/src/lib/error_mapping.h"

#include "platform/python/interpreter_lock.h"

namespace halyard::lib {

namespace py = platform::python;

py::Ref host_class(const char* module_name, const char* attribute) {
  py::Ref module = py::Ref::steal(PyImport_ImportModule(module_name));
  if (!module) {
    PyErr_Clear();
    return {};
  }
  py::Ref found = py::Ref::steal(PyObject_GetAttrString(module.get(), attribute));
  if (!found) {
    PyErr_Clear();
    return {};
  }
  if (!PyType_Check(found.get())) return {};
  return found;
}

py::PyError response_error(std::string text) {
  // Declared before `found`, so the class reference is dropped while the thread is still attached.
  py::AttachedScope scope;
  if (!scope.attached()) return py::PyError::lazy(PyExc_Exception, std::move(text));
  py::Ref found = host_class("redis.exceptions", "ResponseError");
  return py::PyError::lazy(found ? found.get() : PyExc_Exception, std::move(text));
}

py::PyError to_response_error(const store::StoreError& error) {
  return response_error(error.message());
}

py::PyError stream_command_error(const store::StoreError& error, std::string_view command) {
  std::string text = error.message();
  if (error.kind() == store::StoreError::Kind::NoGroup) {
    text += " in ";
    text += command;
  }
  return response_error(std::move(text));
}

}  // namespace halyard::lib
