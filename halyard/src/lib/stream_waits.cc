#include "halyard/src/lib/stream_waits.h"

#include <chrono>
#include <type_traits>
#include <utility>

#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/signal_wait.h"
#include "halyard/src/lib/stream_values.h"
#include "platform/runtime/wake_signal.h"

namespace halyard::lib {

namespace {

namespace py = platform::python;
namespace rt = platform::runtime;

// `read(Store&)` gives a StreamWaitResult; `deadline_ms` counts from the first empty read, none
// meaning no deadline. Shutdown and a passed deadline end the wait with an empty read.
template <class Read>
rt::Task<StreamWaitResult> wait_for_entries(std::shared_ptr<store::Store> store,
                                            std::optional<std::uint64_t> deadline_ms, Read read) {
  std::shared_ptr<rt::WakeSignal> signal = store->stream_wakeup();
  return wait_on_signal<StreamWaitResult>(
      std::move(store), std::move(signal), deadline_ms,
      [read = std::move(read)](store::Store& s) -> std::optional<StreamWaitResult> {
        StreamWaitResult result = read(s);
        if (!result || !result->empty()) return result;
        return std::nullopt;
      },
      [] { return StreamWaitResult(store::StreamReadResult{}); });
}

// Ends the wait and hands its result to `finish` under the interpreter lock.
template <class Finish>
rt::Task<py::FutureOutcome> outcome_of(rt::Task<StreamWaitResult> wait, Finish finish) {
  StreamWaitResult result = co_await std::move(wait);
  co_return [result = std::move(result), finish]() mutable -> Result<Ref> {
    if (!result) return finish(std::move(result.error()));
    return finish(std::move(*result));
  };
}

}  // namespace

rt::Task<StreamWaitResult> xread_wait(std::shared_ptr<store::Store> store,
                                      std::vector<store::Bytes> keys,
                                      std::vector<store::StreamId> ids,
                                      std::optional<std::uint64_t> count, std::uint64_t block_ms) {
  // A read of at most no entries can never find one: after its one attempt (which still
  // reports a key of another kind) it ends at once instead of waiting.
  std::optional<std::uint64_t> deadline_ms = block_ms == 0 ? std::nullopt : std::optional(block_ms);
  if (count == 0) deadline_ms = 0;
  return wait_for_entries(std::move(store), deadline_ms,
                          [keys = std::move(keys), ids = std::move(ids), count](store::Store& s) {
                            return s.xread(keys, ids, count);
                          });
}

rt::Task<StreamWaitResult> xreadgroup_wait(std::shared_ptr<store::Store> store, store::Bytes group,
                                           store::Bytes consumer, std::vector<store::Bytes> keys,
                                           std::vector<std::string> id_texts,
                                           std::optional<std::uint64_t> count,
                                           std::uint64_t block_ms) {
  // As for xread, a count of 0 can never deliver an entry: one attempt, then the end.
  const std::uint64_t deadline_ms = count == 0 ? 0 : block_ms;
  return wait_for_entries(
      std::move(store), deadline_ms,
      [group = std::move(group), consumer = std::move(consumer), keys = std::move(keys),
       id_texts = std::move(id_texts),
       count](store::Store& s) { return s.xreadgroup(group, consumer, keys, id_texts, count); });
}

rt::Task<py::FutureOutcome> xread_outcome(rt::Task<StreamWaitResult> wait) {
  return outcome_of(std::move(wait), [](auto read) -> Result<Ref> {
    if constexpr (std::is_same_v<decltype(read), store::StoreError>) {
      return py::fail(to_response_error(read));
    } else {
      return finish_blocking_xread(std::move(read));
    }
  });
}

rt::Task<py::FutureOutcome> xreadgroup_outcome(rt::Task<StreamWaitResult> wait) {
  return outcome_of(std::move(wait), [](auto read) -> Result<Ref> {
    if constexpr (std::is_same_v<decltype(read), store::StoreError>) {
      return py::fail(stream_command_error(read, "XREADGROUP"));
    } else {
      return finish_blocking_xreadgroup(std::move(read));
    }
  });
}

}  // namespace halyard::lib
