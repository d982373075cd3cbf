#include "wait_future.h"

#include "platform/python/types.h"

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

_remove_done_callback = asyncio.Future.remove_done_callback
_readers = {}


class WaitFuture(asyncio.Future):
    __slots__ = ()

    add_done_callback = _counted_add_done_callback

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

// asyncio.Future.add_done_callback, looked up on first use and kept for the process.
PyObject* plain_add_done_callback() {
  static PyObject* add = nullptr;
  if (add == nullptr) {
    Ref asyncio = Ref::steal(PyImport_ImportModule("asyncio"));
    Ref future_class =
        asyncio ? Ref::steal(PyObject_GetAttrString(asyncio.get(), "Future")) : Ref();
    add = future_class ? PyObject_GetAttrString(future_class.get(), "add_done_callback") : nullptr;
  }
  return add;
}

// The class's add_done_callback(fn, *, context=None), bound to its future: asyncio's own, and a
// reader more for a pending future. Written here rather than in the class source, since every
// await of a wait calls it and a Python frame would cost the call more than its own work.
PyObject* counted_add_done_callback(PyObject* future, PyObject* const* args, Py_ssize_t count,
                                    PyObject* names) {
  static PyObject* const done_name = PyUnicode_InternFromString("done");
  static PyObject* const context_name = PyUnicode_InternFromString("context");
  PyObject* add = plain_add_done_callback();
  if (add == nullptr || done_name == nullptr || context_name == nullptr) return nullptr;
  const Py_ssize_t keywords = names == nullptr ? 0 : PyTuple_Size(names);
  if (count != 1 || keywords > 1 ||
      (keywords == 1 && PyUnicode_Compare(PyTuple_GetItem(names, 0), context_name) != 0)) {
    PyErr_SetString(PyExc_TypeError,
                    "add_done_callback() takes one callback and an optional context");
    return nullptr;
  }
  Ref pending_before = Ref::steal(PyObject_CallMethodObjArgs(future, done_name, nullptr));
  if (!pending_before) return nullptr;
  const int done = PyObject_IsTrue(pending_before.get());
  if (done < 0) return nullptr;
  Ref positional = Ref::steal(PyTuple_Pack(2, future, args[0]));
  Ref context = keywords == 1 ? Ref::steal(PyDict_New()) : Ref();
  if (!positional ||
      (keywords == 1 && (!context || PyDict_SetItem(context.get(), context_name, args[1]) != 0))) {
    return nullptr;
  }
  Ref added = Ref::steal(PyObject_Call(add, positional.get(), context.get()));
  if (!added) return nullptr;
  // A done future runs the callback soon and keeps nobody waiting on it.
  if (done == 1) return added.release();
  PyObject* counted = PyDict_GetItemWithError(readers, future);
  if (counted == nullptr && PyErr_Occurred()) return nullptr;
  const long before = counted == nullptr ? 0 : PyLong_AsLong(counted);
  if (before == -1 && PyErr_Occurred()) return nullptr;
  Ref next = Ref::steal(PyLong_FromLong(before + 1));
  if (!next || PyDict_SetItem(readers, future, next.get()) != 0) return nullptr;
  return added.release();
}

PyMethodDef kCountedAdd{
    "add_done_callback",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(counted_add_done_callback)),
    METH_FASTCALL | METH_KEYWORDS, nullptr};

// An instance of the descriptor type: the function it binds.
struct MethodAttribute {
  PyObject_HEAD PyMethodDef* def;
};

// Binds the function to the instance it is read from, as a function in a class source would
// be bound; read from the class itself, it gives itself, which a call binds to its first argument
// (`Class.method(instance, ...)`, as with a function of a class source).
PyObject* bind_method(PyObject* self, PyObject* instance, PyObject*) {
  if (instance == nullptr) return Py_NewRef(self);
  return PyCFunction_New(reinterpret_cast<MethodAttribute*>(self)->def, instance);
}

PyObject* call_unbound(PyObject* self, PyObject* args, PyObject* keywords) {
  const Py_ssize_t count = PyTuple_Size(args);
  if (count < 0) return nullptr;
  if (count == 0) {
    PyErr_SetString(PyExc_TypeError, "the method needs the instance as its first argument");
    return nullptr;
  }
  Ref bound = Ref::steal(bind_method(self, PyTuple_GetItem(args, 0), nullptr));
  Ref rest = bound ? Ref::steal(PyTuple_GetSlice(args, 1, count)) : Ref();
  if (!rest) return nullptr;
  return PyObject_Call(bound.get(), rest.get(), keywords);
}

PyType_Spec* method_attribute_description() {
  static PyType_Slot slots[] = {{Py_tp_descr_get, reinterpret_cast<void*>(bind_method)},
                                {Py_tp_call, reinterpret_cast<void*>(call_unbound)},
                                {0, nullptr}};
  static PyType_Spec description{"asyncio_bridge.MethodAttribute", sizeof(MethodAttribute), 0,
                                 Py_TPFLAGS_DEFAULT, slots};
  return &description;
}

ProcessType method_attribute_type(method_attribute_description, "MethodAttribute");

}  // namespace

Result<Ref> method_attribute(PyMethodDef* def) {
  PyTypeObject* type = nullptr;
  try {
    type = method_attribute_type.get();
  } catch (const InternalFault& fault) {
    return fail(PyError::lazy(PyExc_SystemError, fault.what()));
  }
  Ref attribute = Ref::steal(PyType_GenericAlloc(type, 0));
  if (!attribute) return fail_fetched();
  reinterpret_cast<MethodAttribute*>(attribute.get())->def = def;
  return attribute;
}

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
    Result<Ref> add = method_attribute(&kCountedAdd);
    if (!add) return add;
    Ref names = Ref::steal(PyDict_New());
    if (!names ||
        PyDict_SetItemString(names.get(), "_counted_add_done_callback", add->get()) != 0) {
      return fail_fetched();
    }
    Result<Ref> made = class_from_source(kClassSource, "WaitFuture", names.get());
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
  PyObject* add = plain_add_done_callback();
  if (add == nullptr) return fail_fetched();
  Ref added = Ref::steal(PyObject_CallFunctionObjArgs(add, future, callback, nullptr));
  if (!added) return fail_fetched();
  return {};
}

}  // namespace platform::python::detail
