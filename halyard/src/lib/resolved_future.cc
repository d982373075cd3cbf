#include "halyard/src/lib/resolved_future.h"

#include <atomic>

#include "halyard/src/lib/internal_fault.h"
#include "platform/python/interpreter_lock.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

struct ResolvedFutureObject {
  PyObject_HEAD PyObject* value;  // owned; null once drained
  // 0 free, -1 taken by __next__. Only __next__ runs code (StopIteration's constructor and
  // attribute setting) during which the same object could be entered again.
  std::atomic<int> borrow;
};

ResolvedFutureObject* as_future(PyObject* self) {
  return reinterpret_cast<ResolvedFutureObject*>(self);
}

PyObject* take_value(PyObject* self) {
  PyObject* value = as_future(self)->value;
  as_future(self)->value = nullptr;
  if (value == nullptr) value = Py_NewRef(Py_None);
  return value;
}

// __await__ and __iter__: the object is its own iterator.
PyObject* future_await(PyObject* self) {
  py::Result<PyObject*> checked = resolved_future_type().check(self);
  if (!checked) {
    std::move(checked.error()).raise();
    return nullptr;
  }
  return Py_NewRef(self);
}

// The await road: the value is returned through the send slot, with no exception made.
PySendResult future_send(PyObject* self, PyObject*, PyObject** result) {
  *result = take_value(self);
  return PYGEN_RETURN;
}

// For code that iterates the object directly: the value travels in StopIteration.value.
PyObject* future_next(PyObject* self) {
  return contain_faults(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    py::Result<PyObject*> checked = resolved_future_type().check(self);
    if (!checked) {
      std::move(checked.error()).raise();
      return nullptr;
    }
    ResolvedFutureObject* future = as_future(self);
    int expected = 0;
    if (!future->borrow.compare_exchange_strong(expected, -1, std::memory_order_acquire)) {
      PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
      return nullptr;
    }
    py::Ref value = py::Ref::steal(take_value(self));
    py::Ref stop = py::Ref::steal(PyObject_CallNoArgs(PyExc_StopIteration));
    if (stop && PyObject_SetAttrString(stop.get(), "value", value.get()) == 0) {
      PyErr_SetObject(PyExc_StopIteration, stop.get());
    }
    future->borrow.store(0, std::memory_order_release);
    return nullptr;
  });
}

// Freed objects kept for reuse: every await of a data command makes one, and reusing the
// memory spares the allocator a round trip per call. Used only under the interpreter lock.
class SpareFutures {
 public:
  // A spare object made an instance of `type` again (a new reference), or nullptr.
  PyObject* take(PyTypeObject* type) {
    if (count_ == 0) return nullptr;
    return PyObject_Init(spares_[--count_], type);
  }
  // Keeps the object's memory when there is room; false when it must be freed.
  bool keep(PyObject* object) {
    if (count_ == kCapacity) return false;
    spares_[count_++] = object;
    return true;
  }

 private:
  static constexpr int kCapacity = 32;
  PyObject* spares_[kCapacity] = {};
  int count_ = 0;
};

SpareFutures spare_futures;

void future_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject* value = as_future(self)->value;
  as_future(self)->borrow.~atomic();
  if (!spare_futures.keep(self)) {
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
  }
  // Released last: the value's own destructor may run code that makes futures.
  Py_XDECREF(value);
  Py_DECREF(type);
}

const char kDoc[] =
    "A pre-resolved Python awaitable. Returns the stored value immediately\n"
    "on the first `__next__` call via `StopIteration(value)`.\n"
    "\n"
    "Commands that complete synchronously (no I/O, no blocking) return it, so\n"
    "awaiting them costs no task scheduling and no coroutine of their own.";

PyType_Slot kSlots[] = {
    {Py_am_await, reinterpret_cast<void*>(future_await)},
    {Py_am_send, reinterpret_cast<void*>(future_send)},
    {Py_tp_iter, reinterpret_cast<void*>(future_await)},
    {Py_tp_iternext, reinterpret_cast<void*>(future_next)},
    {Py_tp_dealloc, reinterpret_cast<void*>(future_dealloc)},
    {Py_tp_doc, const_cast<char*>(kDoc)},
    {0, nullptr},
};

PyType_Spec kSpec = {
    "_halyard.ResolvedFuture",
    sizeof(ResolvedFutureObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    kSlots,
};

PyType_Spec* resolved_future_spec() { return &kSpec; }

}  // namespace

py::ProcessType resolved_future_type_object(resolved_future_spec, "ResolvedFuture");

py::Result<py::Ref> new_resolved_future(py::Ref value) {
  PyTypeObject* type = resolved_future_type().get();
  PyObject* object = spare_futures.take(type);
  if (object == nullptr) {
    static const auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    object = allocate(type, 0);
    if (object == nullptr) {
      py::release_anywhere(value.release());
      return py::fail_fetched();
    }
  }
  as_future(object)->value = value.release();
  new (&as_future(object)->borrow) std::atomic<int>(0);
  return py::Ref::steal(object);
}

}  // namespace halyard::lib
