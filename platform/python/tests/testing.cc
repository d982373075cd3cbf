/*
 * Runs Python source for tests in one namespace kept for the whole process, so names bound by exec
 * are visible to later exec and eval calls. Source that fails to compile or raises prints the
 * Python error and aborts the run.
 */
#include "platform/python/testing.h"

#include <cstdlib>

namespace platform::python::testing {

namespace {

PyObject* shared_namespace() {
  // Made on first use and never released; callers get a borrowed pointer.
  static PyObject* names = [] {
    PyObject* made = PyDict_New();
    PyDict_SetItemString(made, "__builtins__", PyEval_GetBuiltins());
    return made;
  }();
  return names;
}

Ref run(const char* code, int start) {
  Ref compiled = Ref::steal(Py_CompileString(code, "<test>", start));
  Ref result =
      compiled ? Ref::steal(PyEval_EvalCode(compiled.get(), shared_namespace(), shared_namespace()))
               : Ref();
  if (!result) {
    PyErr_Print();
    std::abort();
  }
  return result;
}

}  // namespace

Ref eval(const char* expression) { return run(expression, Py_eval_input); }

void exec(const char* statements) { run(statements, Py_file_input); }

std::string describe(const PyError& error) {
  struct Named {
    PyObject* type;
    const char* name;
  };
  // Subclasses before their bases.
  const Named known[] = {{PyExc_UnicodeEncodeError, "UnicodeEncodeError"},
                         {PyExc_TypeError, "TypeError"},
                         {PyExc_ValueError, "ValueError"},
                         {PyExc_OverflowError, "OverflowError"},
                         {PyExc_RuntimeError, "RuntimeError"}};
  for (const Named& named : known) {
    if (error.matches(named.type)) return std::string(named.name) + ": " + error.message();
  }
  return "other: " + error.message();
}

// A comparison that raises gives -1 and so counts as unequal; an object equals itself without its
// __eq__ being called.
bool equal(PyObject* a, PyObject* b) { return PyObject_RichCompareBool(a, b, Py_EQ) == 1; }

}  // namespace platform::python::testing
