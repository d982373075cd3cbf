// Small helpers for tests that run inside the embedded interpreter.
#pragma once

#include <Python.h>

#include <cstdlib>
#include <string>

#include "platform/python/error.h"
#include "platform/python/ref.h"

namespace platform::python::testing {

// Evaluates a Python expression; aborts the test run when it fails, since every caller passes
// a fixed, valid expression.
inline Ref eval(const char* expression) {
  Ref globals = Ref::steal(PyDict_New());
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  Ref code = Ref::steal(Py_CompileString(expression, "<test>", Py_eval_input));
  Ref result = code ? Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get())) : Ref();
  if (!result) {
    PyErr_Print();
    std::abort();
  }
  return result;
}

// "TypeError: text" for a failure, so tests compare class and text together.
inline std::string describe(const PyError& error) {
  PyObject* types[] = {PyExc_TypeError, PyExc_ValueError, PyExc_OverflowError, PyExc_RuntimeError};
  const char* names[] = {"TypeError", "ValueError", "OverflowError", "RuntimeError"};
  for (int i = 0; i < 4; ++i) {
    if (error.matches(types[i])) return std::string(names[i]) + ": " + error.message();
  }
  return "other: " + error.message();
}

}  // namespace platform::python::testing
