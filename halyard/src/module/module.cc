// The _halyard extension module: its definition with one execution step, which hands the
// Halyard class its method table and registers the classes Halyard and ResolvedFuture.
#include <Python.h>

#include "halyard/src/lib/fork_restart.h"
#include "halyard/src/lib/halyard_object.h"
#include "halyard/src/lib/internal_fault.h"
#include "halyard/src/lib/resolved_future.h"
#include "halyard/src/module/method_table.h"
#include "platform/python/asyncio_bridge.h"
#include "platform/python/interpreter_lock.h"

namespace halyard::module {
namespace {

namespace py = platform::python;
using py::Result;

Result<void> register_class(PyObject* module, const char* name, py::ProcessType& type) {
  return py::add_to_module(module, name, reinterpret_cast<PyObject*>(type.get()));
}

// The background task runtime is built on its first use (the first Halyard construction) and
// lives for the rest of the process; a child made by os.fork() builds its own at the fork. The
// exit guard is registered at import, so that it runs after every exit save and still marks
// the interpreter's end for threads that never made a blocking call.
Result<void> populate(PyObject* module) {
  if (module == nullptr) return py::fail_fetched();
  if (!PyModule_Check(module)) return py::fail(py::type_mismatch(module, "module"));
  lib::provide_halyard_methods(halyard_method_table());
  Result<void> restarted = lib::restart_runtime_in_forked_children();
  if (!restarted) return restarted;
  Result<void> guarded = py::guard_interpreter_exit();
  if (!guarded) return guarded;
  Result<void> added = register_class(module, "Halyard", lib::halyard_type());
  if (!added) return added;
  return register_class(module, "ResolvedFuture", lib::resolved_future_type());
}

int module_exec(PyObject* module) {
  py::HeldLockScope held;
  return lib::contain_faults(-1, [&] {
    Result<void> populated = populate(module);
    if (populated) return 0;
    std::move(populated.error()).raise();
    return -1;
  });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef kDefinition = {
    PyModuleDef_HEAD_INIT, "_halyard", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace halyard::module

PyMODINIT_FUNC PyInit__halyard() { return PyModuleDef_Init(&halyard::module::kDefinition); }
