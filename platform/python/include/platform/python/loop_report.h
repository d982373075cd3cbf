// A report to the exception handler of the asyncio event loop a call was made on, the way the
// loop reports a result that was never retrieved; it may be sent later and from any thread.
//
// Threading: to_running_loop needs the interpreter lock; copies may be sent and dropped on any
// thread, with or without it.
#pragma once

#include <functional>
#include <memory>

#include "platform/python/error.h"
#include "platform/python/interpreter_lock.h"
#include "platform/python/ref.h"

namespace platform::python {

class LoopReport {
 public:
  LoopReport() = default;  // reports nothing

  // The calling thread's running loop; one that reports nothing when none is running.
  static LoopReport to_running_loop();

  // Builds the handler's context (a dict with at least "message") with the interpreter lock
  // held and queues the loop's call_exception_handler with it through the loop's thread-safe
  // call-soon, so the handler runs on the loop's thread as one of its callbacks, and what it
  // raises is the loop's to deal with, as for any callback. A closed loop has the report written
  // to its log at once by its default handler, and so does a loop closed before it ran the
  // report, as the loop lets it go. Nothing is reported once the interpreter's exit
  // callbacks have closed the gate through which tasks attach (asyncio_bridge.h), nor when
  // building fails.
  void send(const std::function<Result<Ref>()>& context) const;

 private:
  std::shared_ptr<AnyThreadRef> loop_;
};

}  // namespace platform::python
