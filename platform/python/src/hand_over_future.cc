#include "hand_over_future.h"

#include <new>
#include <utility>

namespace platform::python {

Taken& Taken::operator=(Taken&& other) noexcept {
  if (this != &other) {
    give_back();
    give_back_ = std::exchange(other.give_back_, nullptr);
  }
  return *this;
}

void Taken::give_back() noexcept {
  if (!give_back_) return;
  std::function<void()> action = std::exchange(give_back_, nullptr);
  try {
    action();
  } catch (...) {
    // Nowhere is left to report to; what could not be given back is lost.
  }
}

namespace detail {

namespace {

constexpr char kTakenName[] = "platform.python.taken";

Taken* taken_of(PyObject* capsule) {
  return static_cast<Taken*>(PyCapsule_GetPointer(capsule, kTakenName));
}

// Before the hand-over, dropping the capsule gives back; after it, the result was set and
// counts as delivered unless an await gives it back (_give_back).
void free_taken(PyObject* capsule) { delete taken_of(capsule); }

void free_handed_over(PyObject* capsule) {
  Taken* taken = taken_of(capsule);
  if (taken != nullptr) taken->delivered();
  delete taken;
}

// _give_back(capsule): gives back, now, what the capsule's Taken holds.
PyObject* give_back(PyObject*, PyObject* capsule) {
  Taken* taken = taken_of(capsule);
  if (taken == nullptr) return nullptr;
  { const Taken released = std::move(*taken); }
  Py_RETURN_NONE;
}

PyMethodDef kGiveBack{"_give_back", give_back, METH_O, nullptr};

// `_taken` holds the capsule from the moment the result is set. The await is asyncio.Future's
// own, but for one case: an await that is interrupted (its task cancelled) after the result was
// set, and before it resumed with it, gives the result back, and the future becomes a
// GivenBackFuture, whose result is no longer there to read. The class changes only then, so the
// reads of every other result cost nothing more.
constexpr char kClassSource[] = R"(
import asyncio

class HandOverFuture(asyncio.Future):
    __slots__ = ("_taken",)

    def __await__(self):
        if not self.done():
            self._asyncio_future_blocking = True
            try:
                yield self
            except BaseException:
                taken = getattr(self, "_taken", None)
                if taken is not None:
                    del self._taken
                    self.__class__ = GivenBackFuture
                    _give_back(taken)
                raise
        return self.result()

    __iter__ = __await__


class GivenBackFuture(HandOverFuture):
    __slots__ = ()

    def result(self):
        raise asyncio.CancelledError()
)";

Result<Ref> make_class() {
  Ref globals = Ref::steal(PyDict_New());
  if (!globals) return fail_fetched();
  Ref name = Ref::steal(PyUnicode_FromString("asyncio_bridge"));
  Ref mark = Ref::steal(PyCFunction_New(&kGiveBack, nullptr));
  if (!name || !mark || PyDict_SetItemString(globals.get(), "__name__", name.get()) != 0 ||
      PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) != 0 ||
      PyDict_SetItemString(globals.get(), "_give_back", mark.get()) != 0) {
    return fail_fetched();
  }
  Ref code = Ref::steal(Py_CompileString(kClassSource, "asyncio_bridge", Py_file_input));
  if (!code) return fail_fetched();
  Ref ran = Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
  if (!ran) return fail_fetched();
  PyObject* made = PyDict_GetItemString(globals.get(), "HandOverFuture");
  if (made == nullptr) return fail(PyError::lazy(PyExc_SystemError, "no HandOverFuture made"));
  return Ref::borrow(made);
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
  // Kept before the result is set: a future that got its result without it could be dropped
  // unread with nothing to give back.
  if (PyObject_SetAttrString(future, "_taken", capsule) != 0) return fail_fetched();
  static PyObject* const set_result = PyUnicode_InternFromString("set_result");
  if (set_result == nullptr) return fail_fetched();
  // Called with the payload as one object: a tuple result must not be spread into arguments.
  Ref done = Ref::steal(PyObject_CallMethodObjArgs(future, set_result, payload, nullptr));
  if (!done) return fail_fetched();
  if (PyCapsule_SetDestructor(capsule, free_handed_over) != 0) return fail_fetched();
  return {};
}

}  // namespace detail
}  // namespace platform::python
