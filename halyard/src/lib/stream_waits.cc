#include "halyard/src/lib/stream_waits.h"

#include <chrono>
#include <utility>

#include "platform/runtime/wake_signal.h"

namespace halyard::lib {

namespace {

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

}  // namespace halyard::lib
