// Background work in a child made by os.fork(): every periodic task of the module runs there
// from the fork on, not only once the child first makes a blocking call, a listener or a new
// Halyard object. The interpreter's own after-fork point starts the runtime anew in the child
// (platform/runtime/fork.h), which gives every inherited store a ticker (expiry_ticker.h) and
// the blocking calls' hourly recheck its firing task (signal_wait.h). The restarted workers keep
// no child alive: a child forked from a thread ends when its last thread does (fork.h).
//
// Threading: call with the interpreter lock held.
#pragma once

#include "platform/python/error.h"

namespace halyard::lib {

// Registers the restart with os.register_at_fork once per process; later calls do nothing.
platform::python::Result<void> restart_runtime_in_forked_children();

}  // namespace halyard::lib
