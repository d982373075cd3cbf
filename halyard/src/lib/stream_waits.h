// The background tasks behind xread and xreadgroup with block: each arms the store's stream
// wake-up signal, makes one read, and while it finds nothing waits for the signal or its
// deadline and reads again. Their result is the store's: the entries read, an empty result when
// the deadline passed or the store shut down, or the read's error. The outcomes turn it
// into the awaited Python value.
//
// Deadlines: the deadline is set when the first read finds nothing, block_ms after it. For
// xread a block of 0 means no deadline: the task then wakes every hour only to look at the
// shutdown flag. For xreadgroup a block of 0 makes the deadline the first read itself, so it
// reads once and ends; so does a read of either kind with a count of 0, which can never find
// an entry.
//
// Threading: the tasks run on runtime workers without the interpreter lock and take the key
// map's write lock only for each read. The outcomes run under the interpreter lock, which the
// bridge takes for them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halyard/src/store/store.h"
#include "platform/python/asyncio_bridge.h"
#include "platform/runtime/task.h"

namespace halyard::lib {

using StreamWaitResult = store::StoreResult<store::StreamReadResult>;

platform::runtime::Task<StreamWaitResult> xread_wait(std::shared_ptr<store::Store> store,
                                                     std::vector<store::Bytes> keys,
                                                     std::vector<store::StreamId> ids,
                                                     std::optional<std::uint64_t> count,
                                                     std::uint64_t block_ms);

platform::runtime::Task<StreamWaitResult> xreadgroup_wait(std::shared_ptr<store::Store> store,
                                                          store::Bytes group, store::Bytes consumer,
                                                          std::vector<store::Bytes> keys,
                                                          std::vector<std::string> id_texts,
                                                          std::optional<std::uint64_t> count,
                                                          std::uint64_t block_ms);

// What the bridge completes the Python future with once the wait has ended: the awaited value
// (None or [] for an empty read), or the read's error as ResponseError; for xreadgroup a NoGroup
// text gets " in XREADGROUP" behind it.
platform::runtime::Task<platform::python::FutureOutcome> xread_outcome(
    platform::runtime::Task<StreamWaitResult> wait);
platform::runtime::Task<platform::python::FutureOutcome> xreadgroup_outcome(
    platform::runtime::Task<StreamWaitResult> wait);

}  // namespace halyard::lib
