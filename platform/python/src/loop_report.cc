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
  Ref reported = built ? Ref::steal(PyObject_CallMethod(loop_->get(), "call_exception_handler", "O",
                                                        built->get()))
                       : Ref();
  if (!reported) PyErr_Clear();
  PyErr_Restore(type, value, traceback);
}

}  // namespace platform::python
