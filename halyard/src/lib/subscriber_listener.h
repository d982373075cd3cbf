// The start of a subscriber's listener, and the tasks behind the futures of
// _subscribe_listener and _stop_subscriber_listener.
//
// A subscriber's listener receives every message published on the store's broadcast channel
// from the moment its receiver was made, in the order sent, and puts each on the host's queue
// as a new dict {"type": str, "pattern": bytes or None, "channel": bytes, "data": bytes} by
// calling the queue's put_nowait itself. It ends when its stopper is sent or dropped, when the
// channel closes, when a delivery raises, or when it cannot attach to the interpreter. A
// receiver that fell too far behind loses the oldest messages and says so on standard error.
//
// Threading: start_subscriber_listener runs on the caller's thread under the interpreter lock;
// the tasks run on runtime workers. A listener takes the interpreter lock for one
// delivery at a time and holds no store lock meanwhile; it reads the stop flag again under the
// interpreter lock, so a stop made by a caller holding that lock is seen before the next
// delivery starts.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "halyard/src/store/store.h"
#include "platform/python/asyncio_bridge.h"
#include "platform/python/interpreter_lock.h"

namespace halyard::lib {

// Makes the subscriber's receiver, starts its listener and registers the listener's handle
// (replacing, and so ending, one registered before), all before it returns: a stop made after
// it, even one made before the caller's future completes, finds the listener and ends it.
void start_subscriber_listener(const std::shared_ptr<store::Store>& store, store::SubscriberId id,
                               platform::python::AnyThreadRef queue);

// Gives the subscriber id as an int: the outcome of the future that a listener's start returns.
platform::runtime::Task<platform::python::FutureOutcome> subscribe_listener_task(
    store::SubscriberId id);

// Waits for the listener task to end, however it ends; gives None (at once without a handle).
platform::runtime::Task<platform::python::FutureOutcome> stop_subscriber_listener_task(
    std::optional<store::ListenerJoinHandle> join_handle);

}  // namespace halyard::lib
