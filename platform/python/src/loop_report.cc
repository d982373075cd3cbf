#include "platform/python/loop_report.h"

#include <utility>

#include "platform/python/asyncio_bridge.h"

namespace platform::python {

LoopReport LoopReport::to_running_loop() {
  static PyObject* get_running_loop = nullptr;  // kept for the process; guarded by the lock
  LoopReport report;
  if (get_running_loop == nullptr) {
    Ref asyncio = Ref::steal(PyImport_ImportModule("asyncio"));
    get_running_loop =
        asyncio ? PyObject_GetAttrString(asyncio.get(), "get_running_loop") : nullptr;
  }
  Ref loop =
      get_running_loop != nullptr ? Ref::steal(PyObject_CallNoArgs(get_running_loop)) : Ref();
  if (!loop) {
    PyErr_Clear();  // no loop runs: the call that wanted one raises this itself
    return report;
  }
  report.loop_ = std::make_shared<AnyThreadRef>(AnyThreadRef::steal(loop.release()));
  return report;
}

namespace {

// The context reaches the loop's handler on the loop's own thread, among its callbacks, as the
// loop itself hands on what its callbacks raise: a handler may ask for the running loop there,
// and what the handler raises (SystemExit among it) the loop deals with as it does for any
// callback of its own. A loop that takes no callbacks any more (closed) is told at once on this
// thread, through its default handler, which writes the report to the loop's log and calls no
// handler of the program off the loop's thread; what that raises is reported as unraisable.
void hand_to_the_loop(PyObject* loop, PyObject* context) {
  Ref handler = Ref::steal(PyObject_GetAttrString(loop, "call_exception_handler"));
  Ref queued = handler ? Ref::steal(PyObject_CallMethod(loop, "call_soon_threadsafe", "OO",
                                                        handler.get(), context))
                       : Ref();
  if (queued) return;
  PyErr_Clear();  // closed: the loop refuses every callback from now on
  Ref fallback = Ref::steal(PyObject_GetAttrString(loop, "default_exception_handler"));
  Ref logged =
      fallback ? Ref::steal(PyObject_CallFunctionObjArgs(fallback.get(), context, nullptr)) : Ref();
  if (!logged) PyErr_WriteUnraisable(fallback ? fallback.get() : loop);
}

}  // namespace

void LoopReport::send(const std::function<Result<Ref>()>& context) const {
  if (!loop_) return;
  const TaskAttachScope attached;
  if (!attached.attached()) return;
  // Sent from a finalizer too, where an exception may be on its way: it is kept aside.
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  Result<Ref> built = context();
  if (built) {
    hand_to_the_loop(loop_->get(), built->get());
  } else {
    PyErr_Clear();  // nothing to report with
  }
  PyErr_Restore(type, value, traceback);
}

}  // namespace platform::python
