#include "wait_future.h"

namespace platform::python::detail {

namespace {

// `_readers` maps each pending future that has done callbacks to their number: it holds the
// future, and through its callbacks whatever will read it. A callback removed again counts
// off, and a future that is done leaves the map through the bridge's own done callback, the
// first to run (forget_readers; the other callbacks are scheduled by then, and the loop holds
// them until they have run), or once its loop has refused the completion (closed), when
// nothing will read it any more.
constexpr char kClassSource[] = R"(
import asyncio

_add_done_callback = asyncio.Future.add_done_callback
_remove_done_callback = asyncio.Future.remove_done_callback
_readers = {}


class WaitFuture(asyncio.Future):
    __slots__ = ()

    def add_done_callback(self, fn, *, context=None):
        _add_done_callback(self, fn, context=context)
        if self.done():
            return
        _readers[self] = _readers.get(self, 0) + 1

    def remove_done_callback(self, fn):
        removed = _remove_done_callback(self, fn)
        count = _readers.get(self)
        if removed and count is not None:
            if count > removed:
                _readers[self] = count - removed
            else:
                del _readers[self]
        return removed


WaitFuture._readers = _readers
)";

PyObject* readers = nullptr;  // the class's `_readers`, kept for the process

}  // namespace

Result<Ref> class_from_source(const char* source, const char* name, PyObject* names) {
  Ref globals = Ref::steal(PyDict_New());
  if (!globals) return fail_fetched();
  Ref module_name = Ref::steal(PyUnicode_FromString("asyncio_bridge"));
  if (!module_name || PyDict_SetItemString(globals.get(), "__name__", module_name.get()) != 0 ||
      PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) != 0 ||
      (names != nullptr && PyDict_Update(globals.get(), names) != 0)) {
    return fail_fetched();
  }
  Ref code = Ref::steal(Py_CompileString(source, "asyncio_bridge", Py_file_input));
  if (!code) return fail_fetched();
  Ref ran = Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
  if (!ran) return fail_fetched();
  PyObject* made = PyDict_GetItemString(globals.get(), name);
  if (made == nullptr) return fail(PyError::lazy(PyExc_SystemError, "no future class made"));
  return Ref::borrow(made);
}

Result<Ref> wait_future_class() {
  static PyObject* made_class = nullptr;  // kept for the process; guarded by the lock
  if (made_class == nullptr) {
    Result<Ref> made = class_from_source(kClassSource, "WaitFuture", nullptr);
    if (!made) return made;
    readers = PyObject_GetAttrString(made->get(), "_readers");
    if (readers == nullptr) return fail_fetched();
    made_class = made->release();
  }
  return Ref::borrow(made_class);
}

Result<Ref> new_wait_future(PyObject* loop) {
  Result<Ref> made_class = wait_future_class();
  if (!made_class) return made_class;
  Ref no_arguments = Ref::steal(PyTuple_New(0));
  Ref keywords = Ref::steal(PyDict_New());
  if (!no_arguments || !keywords || PyDict_SetItemString(keywords.get(), "loop", loop) != 0) {
    return fail_fetched();
  }
  Ref future = Ref::steal(PyObject_Call(made_class->get(), no_arguments.get(), keywords.get()));
  if (!future) return fail_fetched();
  return future;
}

void forget_readers(PyObject* future) {
  if (readers == nullptr) return;
  const int kept = PyDict_Contains(readers, future);
  if (kept < 0 || (kept == 1 && PyDict_DelItem(readers, future) != 0)) PyErr_Clear();
}

Result<void> add_own_done_callback(PyObject* future, PyObject* callback) {
  static PyObject* add = nullptr;  // asyncio.Future.add_done_callback, kept for the process
  if (add == nullptr) {
    Ref asyncio = Ref::steal(PyImport_ImportModule("asyncio"));
    Ref future_class =
        asyncio ? Ref::steal(PyObject_GetAttrString(asyncio.get(), "Future")) : Ref();
    add = future_class ? PyObject_GetAttrString(future_class.get(), "add_done_callback") : nullptr;
    if (add == nullptr) return fail_fetched();
  }
  Ref added = Ref::steal(PyObject_CallFunctionObjArgs(add, future, callback, nullptr));
  if (!added) return fail_fetched();
  return {};
}

}  // namespace platform::python::detail
