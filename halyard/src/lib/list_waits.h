// The background tasks behind blpop, brpop and blmove: each arms the store's list wake-up
// signal, makes one attempt, and while it finds nothing waits for the signal or its deadline
// and tries again. The deadline is set when the first attempt finds nothing; without one the
// task wakes every hour only to look at the shutdown flag. A found element, the deadline, the
// store's shutdown and a store error end the task; its outcome is built under the interpreter
// lock by the bridge.
//
// Threading: the tasks run on runtime workers without the interpreter lock and take the key
// map's write lock only for each attempt.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "halyard/src/store/store.h"
#include "platform/python/asyncio_bridge.h"
#include "platform/python/loop_report.h"

namespace halyard::lib {

// timeout_ms 0 means no deadline in each of these. A popped element that does not reach the
// caller (the task was aborted, the future cancelled or dropped unread, every await of it
// cancelled after the result was set) is pushed back to the end it was taken from
// (asyncio_bridge.h); one still unread at the exit save is in the saved file (data_file.h); a
// moved one stays where blmove put it. When the key holds another kind of value by then, the
// element is lost, and `report` names the key and the number of elements lost to the loop's
// exception handler.
platform::runtime::Task<platform::python::ReturnableOutcome> blpop_wait(
    std::shared_ptr<store::Store> store, std::vector<store::Bytes> keys, std::uint64_t timeout_ms,
    platform::python::LoopReport report = {});
platform::runtime::Task<platform::python::ReturnableOutcome> brpop_wait(
    std::shared_ptr<store::Store> store, std::vector<store::Bytes> keys, std::uint64_t timeout_ms,
    platform::python::LoopReport report = {});
platform::runtime::Task<platform::python::FutureOutcome> blmove_wait(
    std::shared_ptr<store::Store> store, store::Bytes source, store::Bytes destination,
    store::ListEnd from, store::ListEnd to, std::uint64_t timeout_ms);

}  // namespace halyard::lib
