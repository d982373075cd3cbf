// The background tasks behind xread and xreadgroup with block: each arms the store's stream
// wake-up signal, makes one read, and while it finds nothing waits for the signal or its
// deadline and reads again. Their result is the store's: the entries read, an empty result when
// the deadline passed or the store shut down, or the read's error. Turning it into the awaited
// Python value is the caller's (finish_blocking_xread and finish_blocking_xreadgroup).
//
// Deadlines: the deadline is set when the first read finds nothing, block_ms after it. For
// xread a block of 0 means no deadline: the task then wakes every hour only to look at the
// shutdown flag. For xreadgroup a block of 0 makes the deadline the first read itself, so it
// reads once and ends.
//
// Threading: the tasks run on runtime workers without the interpreter lock and take the key
// map's write lock only for each read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halyard/src/store/store.h"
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

}  // namespace halyard::lib
