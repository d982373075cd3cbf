#include "halyard/src/lib/stream_waits.h"

#include <chrono>
#include <type_traits>
#include <utility>

#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/stream_values.h"
#include "platform/runtime/wake_signal.h"

namespace halyard::lib {

namespace {

namespace py = platform::python;
namespace rt = platform::runtime;

// Without a deadline the task still wakes this often, to see a shutdown it might have missed.
constexpr std::chrono::hours kIdleRecheck{1};

// `read(Store&)` gives a StreamWaitResult; `deadline_ms` counts from the first empty read, none
// meaning no deadline.
template <class Read>
rt::Task<StreamWaitResult> wait_for_entries(std::shared_ptr<store::Store> store,
                                            std::optional<std::uint64_t> deadline_ms, Read read) {
  const std::shared_ptr<rt::WakeSignal> signal = store->stream_wakeup();
  // Armed before every read, so an append between the read and the wait is not lost.
  rt::WakeSignal::Waiter waiter = signal->arm();
  std::optional<rt::Clock::time_point> deadline;
  bool first_read = true;
  for (;;) {
    StreamWaitResult result = read(*store);
    if (!result || !result->empty()) co_return result;
    if (first_read && deadline_ms) deadline = rt::deadline_after_millis(*deadline_ms);
    first_read = false;
    for (;;) {
      if (store->is_shut_down()) co_return result;
      if (deadline && rt::Clock::now() >= *deadline) co_return result;
      const rt::Clock::time_point until = deadline ? *deadline : rt::deadline_after(kIdleRecheck);
      if (co_await waiter.wait_until(until) == rt::WakeOutcome::kFired) break;
      if (deadline) co_return result;
    }
    waiter = signal->arm();
  }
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
  const std::optional<std::uint64_t> deadline_ms =
      block_ms == 0 ? std::nullopt : std::optional(block_ms);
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
  return wait_for_entries(
      std::move(store), block_ms,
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
