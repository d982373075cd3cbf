#include "halyard/src/lib/fork_restart.h"

#include "platform/python/ref.h"
#include "platform/runtime/fork.h"

namespace halyard::lib {

namespace {

namespace py = platform::python;
using py::Ref;

// Runs in the child with the interpreter lock held; starting the workers touches nothing of the
// interpreter, and the tickers it spawns never take the lock.
PyObject* restart_runtime(PyObject*, PyObject*) {
  platform::runtime::restart_in_child();
  Py_RETURN_NONE;
}

PyMethodDef restart_def = {"restart_runtime", restart_runtime, METH_NOARGS,
                           "Starts the background task runtime anew in a forked child."};

}  // namespace

py::Result<void> restart_runtime_in_forked_children() {
  static bool registered = false;  // guarded by the interpreter lock
  if (registered) return {};
  Ref callable = Ref::steal(PyCFunction_New(&restart_def, nullptr));
  if (!callable) return py::fail_fetched();
  Ref os = Ref::steal(PyImport_ImportModule("os"));
  if (!os) return py::fail_fetched();
  Ref register_at_fork = Ref::steal(PyObject_GetAttrString(os.get(), "register_at_fork"));
  if (!register_at_fork) return py::fail_fetched();
  Ref no_arguments = Ref::steal(PyTuple_New(0));
  if (!no_arguments) return py::fail_fetched();
  Ref keywords = Ref::steal(Py_BuildValue("{sO}", "after_in_child", callable.get()));
  if (!keywords) return py::fail_fetched();
  Ref done = Ref::steal(PyObject_Call(register_at_fork.get(), no_arguments.get(), keywords.get()));
  if (!done) return py::fail_fetched();
  registered = true;
  return {};
}

}  // namespace halyard::lib
