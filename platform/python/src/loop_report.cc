#include "platform/python/loop_report.h"

#include <memory>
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

// A report on its way to the loop: the loop's handler and its context, called once.
struct QueuedReport {
  Ref loop;
  Ref context;
  bool told = false;
};

constexpr char kQueuedReportName[] = "platform.python.queued_report";

QueuedReport* queued_report(PyObject* capsule) {
  return static_cast<QueuedReport*>(PyCapsule_GetPointer(capsule, kQueuedReportName));
}

// Run by the loop among its callbacks: what the handler raises is the loop's to deal with.
PyObject* tell_the_handler(PyObject* capsule, PyObject*) {
  QueuedReport* report = queued_report(capsule);
  if (report == nullptr) return nullptr;
  report->told = true;
  return PyObject_CallMethod(report->loop.get(), "call_exception_handler", "O",
                             report->context.get());
}

PyMethodDef kTellTheHandler{"_tell_the_exception_handler", tell_the_handler, METH_NOARGS, nullptr};

// A report the loop never ran (it refused it, or was closed with it still queued) is written to
// the loop's log at once, on the thread that lets it go, by the loop's default handler, which
// calls no handler of the program off the loop's thread; what that raises is reported as
// unraisable. As for any report, nothing is written once the exit gate has closed.
void log_untold(PyObject* capsule) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  const std::unique_ptr<QueuedReport> report(queued_report(capsule));
  const detail::GatePass pass;
  if (report && !report->told && pass.entered()) {
    Ref fallback =
        Ref::steal(PyObject_GetAttrString(report->loop.get(), "default_exception_handler"));
    Ref logged = fallback ? Ref::steal(PyObject_CallFunctionObjArgs(fallback.get(),
                                                                    report->context.get(), nullptr))
                          : Ref();
    if (!logged) PyErr_WriteUnraisable(fallback ? fallback.get() : report->loop.get());
  }
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
}

// The context reaches the loop's handler on the loop's own thread, among its callbacks, as the
// loop itself hands on what its callbacks raise: a handler may ask for the running loop there,
// and what the handler raises (SystemExit among it) the loop deals with as it does for any
// callback of its own. Whatever keeps it from running there, it goes to the loop's log instead
// (log_untold), so every report is made once.
void hand_to_the_loop(PyObject* loop, PyObject* context) {
  auto report = std::make_unique<QueuedReport>();
  report->loop = Ref::borrow(loop);
  report->context = Ref::borrow(context);
  Ref capsule = Ref::steal(PyCapsule_New(report.get(), kQueuedReportName, log_untold));
  if (!capsule) {
    PyErr_Clear();
    return;
  }
  static_cast<void>(report.release());  // the capsule owns it now
  Ref call = Ref::steal(PyCFunction_New(&kTellTheHandler, capsule.get()));
  capsule = Ref();  // held by the call, or freed here, which writes the report to the log
  Ref queued =
      call ? Ref::steal(PyObject_CallMethod(loop, "call_soon_threadsafe", "O", call.get())) : Ref();
  if (!queued) PyErr_Clear();  // closed: the loop refuses every callback from now on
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
