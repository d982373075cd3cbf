#include "hand_over_future.h"

#include "wait_future.h"

#include <new>
#include <utility>

namespace platform::python::detail {

namespace {

constexpr char kTakenName[] = "platform.python.taken";

Taken* taken_of(PyObject* capsule) {
  return static_cast<Taken*>(PyCapsule_GetPointer(capsule, kTakenName));
}

void free_taken(PyObject* capsule) { delete taken_of(capsule); }

// _withdraw_claim(capsule): the read that claimed did not reach anyone.
PyObject* withdraw_claim(PyObject*, PyObject* capsule) {
  Taken* taken = taken_of(capsule);
  if (taken == nullptr) return nullptr;
  taken->withdraw_claim();
  Py_RETURN_NONE;
}

// _give_back(capsule): gives back, now, what the capsule's Taken still holds.
PyObject* give_back(PyObject*, PyObject* capsule) {
  Taken* taken = taken_of(capsule);
  if (taken == nullptr) return nullptr;
  taken->give_back();
  Py_RETURN_NONE;
}

// The class's result(), bound to its future: asyncio's own, and for a future that holds what
// its task took, the read claims it; when it went back already, the future turns into a
// GivenBackFuture and the read raises CancelledError. Written here rather than in the class
// source, since every awaiter's wake-up calls it.
PyObject* claiming_result(PyObject* future, PyObject* const*, Py_ssize_t count, PyObject* names) {
  static PyObject* const taken_name = PyUnicode_InternFromString("_taken");
  static PyObject* const reads_name = PyUnicode_InternFromString("_reads");
  static PyObject* const turn_name = PyUnicode_InternFromString("_turn_given_back");
  static PyObject* base_result = nullptr;      // asyncio.Future.result, kept for the process
  static PyObject* cancelled_error = nullptr;  // asyncio.CancelledError, kept for the process
  if (taken_name == nullptr || reads_name == nullptr || turn_name == nullptr) return nullptr;
  if (base_result == nullptr) {
    Ref asyncio = Ref::steal(PyImport_ImportModule("asyncio"));
    Ref future_class =
        asyncio ? Ref::steal(PyObject_GetAttrString(asyncio.get(), "Future")) : Ref();
    cancelled_error = asyncio ? PyObject_GetAttrString(asyncio.get(), "CancelledError") : nullptr;
    base_result = future_class && cancelled_error
                      ? PyObject_GetAttrString(future_class.get(), "result")
                      : nullptr;
    if (base_result == nullptr) return nullptr;
  }
  if (count != 0 || (names != nullptr && PyTuple_Size(names) != 0)) {
    PyErr_SetString(PyExc_TypeError, "result() takes no arguments");
    return nullptr;
  }
  Ref value = Ref::steal(PyObject_CallFunctionObjArgs(base_result, future, nullptr));
  if (!value) return nullptr;
  Ref capsule = Ref::steal(PyObject_GetAttr(future, taken_name));
  if (!capsule) {
    if (PyErr_ExceptionMatches(PyExc_AttributeError) == 0) return nullptr;
    PyErr_Clear();  // nothing is held: the result is a plain one
    return value.release();
  }
  Taken* taken = taken_of(capsule.get());
  if (taken == nullptr) return nullptr;
  if (!taken->claim()) {
    Ref turned = Ref::steal(PyObject_CallMethodObjArgs(future, turn_name, nullptr));
    if (turned) PyErr_SetNone(cancelled_error);
    return nullptr;
  }
  Ref reads = Ref::steal(PyObject_GetAttr(future, reads_name));
  const long before = reads ? PyLong_AsLong(reads.get()) : -1;
  if (before == -1 && PyErr_Occurred()) return nullptr;
  Ref next = Ref::steal(PyLong_FromLong(before + 1));
  if (!next || PyObject_SetAttr(future, reads_name, next.get()) != 0) return nullptr;
  return value.release();
}

PyMethodDef kClaimingResult{
    "result", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(claiming_result)),
    METH_FASTCALL | METH_KEYWORDS, nullptr};

PyMethodDef kWithdrawClaim{"_withdraw_claim", withdraw_claim, METH_O, nullptr};
PyMethodDef kGiveBack{"_give_back", give_back, METH_O, nullptr};

// `_taken` holds the capsule from the moment the result is set, and `_reads` counts the reads
// that claimed it and were not withdrawn (result() is claiming_result). The await is
// asyncio.Future's own, but for a cancellation after the result was set: the task's wake-up read
// the result before throwing the cancellation in, and that read is withdrawn (a cancellation thrown
// in otherwise comes with no read: the future itself was cancelled, or has no result yet). The
// class changes only when the result went back, so every other future keeps asyncio.Future's own
// state.
constexpr char kClassSource[] = R"(
import asyncio

class HandOverFuture(WaitFuture):
    __slots__ = ("_taken", "_reads")

    result = _claiming_result

    def __await__(self):
        if not self.done():
            self._asyncio_future_blocking = True
            try:
                yield self
            except asyncio.CancelledError:
                if self.done() and not self.cancelled():
                    self._withdraw_read()
                raise
        return self.result()

    __iter__ = __await__

    def _withdraw_read(self):
        taken = getattr(self, "_taken", None)
        if taken is None or self._reads == 0:
            return
        self._reads -= 1
        if self._reads == 0:
            _withdraw_claim(taken)
            try:
                self.get_loop().call_soon(self._give_back_unread)
            except RuntimeError:  # the loop is closed: no read can come any more
                self._give_back_unread()

    def _give_back_unread(self):
        taken = getattr(self, "_taken", None)
        if taken is not None and self._reads == 0:
            self._turn_given_back()
            _give_back(taken)

    def _turn_given_back(self):
        del self._taken
        self.__class__ = GivenBackFuture


class GivenBackFuture(HandOverFuture):
    __slots__ = ()

    def cancelled(self):
        return True

    def exception(self):
        raise asyncio.CancelledError()

    def result(self):
        raise asyncio.CancelledError()
)";

Result<Ref> make_class() {
  Result<Ref> base = wait_future_class();
  if (!base) return base;
  Ref names = Ref::steal(PyDict_New());
  if (!names || PyDict_SetItemString(names.get(), "WaitFuture", base->get()) != 0) {
    return fail_fetched();
  }
  Result<Ref> result = method_attribute(&kClaimingResult);
  if (!result) return result;
  if (PyDict_SetItemString(names.get(), "_claiming_result", result->get()) != 0) {
    return fail_fetched();
  }
  for (PyMethodDef* def : {&kWithdrawClaim, &kGiveBack}) {
    Ref function = Ref::steal(PyCFunction_New(def, nullptr));
    if (!function || PyDict_SetItemString(names.get(), def->ml_name, function.get()) != 0) {
      return fail_fetched();
    }
  }
  return class_from_source(kClassSource, "HandOverFuture", names.get());
}

}  // namespace

Result<Ref> new_hand_over_future(PyObject* loop) {
  static PyObject* made_class = nullptr;  // kept for the process; guarded by the lock
  if (made_class == nullptr) {
    Result<Ref> made = make_class();
    if (!made) return made;
    made_class = made->release();
  }
  Ref no_arguments = Ref::steal(PyTuple_New(0));
  Ref keywords = Ref::steal(PyDict_New());
  if (!no_arguments || !keywords || PyDict_SetItemString(keywords.get(), "loop", loop) != 0) {
    return fail_fetched();
  }
  Ref future = Ref::steal(PyObject_Call(made_class, no_arguments.get(), keywords.get()));
  if (!future) return fail_fetched();
  return future;
}

Result<Ref> taken_capsule(Taken taken) {
  auto* held = new Taken(std::move(taken));
  Ref capsule = Ref::steal(PyCapsule_New(held, kTakenName, free_taken));
  if (!capsule) {
    delete held;  // gives back: without the capsule the result cannot be handed over
    return fail_fetched();
  }
  return capsule;
}

Result<void> hand_over_result(PyObject* future, PyObject* payload, PyObject* capsule) {
  static PyObject* const reads_name = PyUnicode_InternFromString("_reads");
  static PyObject* const taken_name = PyUnicode_InternFromString("_taken");
  static PyObject* const set_result = PyUnicode_InternFromString("set_result");
  if (reads_name == nullptr || taken_name == nullptr || set_result == nullptr) {
    return fail_fetched();
  }
  Ref no_reads = Ref::steal(PyLong_FromLong(0));
  // Kept before the result is set, so that no read of the result can miss it.
  if (!no_reads || PyObject_SetAttr(future, reads_name, no_reads.get()) != 0 ||
      PyObject_SetAttr(future, taken_name, capsule) != 0) {
    return fail_fetched();
  }
  // Called with the payload as one object: a tuple result must not be spread into arguments.
  Ref done = Ref::steal(PyObject_CallMethodObjArgs(future, set_result, payload, nullptr));
  if (!done) return fail_fetched();
  return {};
}

}  // namespace platform::python::detail
