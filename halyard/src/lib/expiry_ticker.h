// The expiry ticker: a background task per store that runs one active-expiry pass every
// 100 ms (the first at once), so keys with a time to live disappear even when nobody reads
// them. It holds the store weakly and ends at its first tick after the store is gone. In a child
// made by fork() every inherited store that is still alive gets a new ticker when the runtime
// starts anew there: right after os.fork() (fork_restart.h), else on the runtime's first use.
//
// Threading: start_expiry_ticker may be called from any thread; the task runs on the runtime's
// workers, never takes the interpreter lock, and touches the store only through its own locks.
#pragma once

#include <memory>

#include "halyard/src/store/store.h"

namespace halyard::lib {

void start_expiry_ticker(const std::shared_ptr<store::Store>& store);

}  // namespace halyard::lib
