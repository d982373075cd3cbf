#include "halyard/src/lib/list_waits.h"

#include <chrono>
#include <optional>
#include <utility>

#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/result_objects.h"
#include "platform/runtime/scheduler.h"

namespace halyard::lib {

namespace {

namespace py = platform::python;
namespace rt = platform::runtime;

// Without a deadline the task still wakes this often, to see a shutdown it might have missed.
constexpr std::chrono::hours kIdleRecheck{1};

using KeyAndElement = std::pair<store::Bytes, store::Bytes>;

py::FutureOutcome none_outcome() {
  return [] { return none_object(); };
}

py::FutureOutcome error_outcome(store::StoreError error) {
  return [error = std::move(error)]() -> Result<Ref> { return py::fail(to_response_error(error)); };
}

py::FutureOutcome found_outcome(KeyAndElement found) {
  return [found = std::move(found)]() -> Result<Ref> {
    Result<Ref> key = bytes_object(found.first.view());
    if (!key) return key;
    Result<Ref> element = bytes_object(found.second.view());
    if (!element) return element;
    PyObject* pair = PyTuple_Pack(2, key->get(), element->get());
    if (pair == nullptr) return py::fail_fetched();
    return Ref::steal(pair);
  };
}

py::FutureOutcome found_outcome(store::Bytes element) {
  return [element = std::move(element)]() { return bytes_object(element.view()); };
}

// The wait shared by the three tasks. `attempt(Store&)` gives StoreResult<std::optional<T>>.
template <class Attempt>
rt::Task<py::FutureOutcome> wait_for_list(std::shared_ptr<store::Store> store,
                                          std::uint64_t timeout_ms, Attempt attempt) {
  const std::shared_ptr<rt::WakeSignal> signal = store->list_wakeup();
  // Armed before every attempt, so a push between the attempt and the wait is not lost.
  rt::WakeSignal::Waiter waiter = signal->arm();
  std::optional<rt::Clock::time_point> deadline;
  bool first_attempt = true;
  for (;;) {
    auto found = attempt(*store);
    if (!found) co_return error_outcome(std::move(found.error()));
    if (*found) co_return found_outcome(std::move(**found));
    if (first_attempt && timeout_ms != 0) deadline = rt::deadline_after_millis(timeout_ms);
    first_attempt = false;
    for (;;) {
      if (store->is_shut_down()) co_return none_outcome();
      if (deadline && rt::Clock::now() >= *deadline) co_return none_outcome();
      const rt::Clock::time_point until = deadline ? *deadline : rt::deadline_after(kIdleRecheck);
      const rt::WakeOutcome woke = co_await waiter.wait_until(until);
      if (woke == rt::WakeOutcome::kFired) break;
      if (deadline) co_return none_outcome();
    }
    waiter = signal->arm();
  }
}

}  // namespace

rt::Task<py::FutureOutcome> blpop_wait(std::shared_ptr<store::Store> store,
                                       std::vector<store::Bytes> keys, std::uint64_t timeout_ms) {
  return wait_for_list(std::move(store), timeout_ms,
                       [keys = std::move(keys)](store::Store& s) { return s.try_blpop(keys); });
}

rt::Task<py::FutureOutcome> brpop_wait(std::shared_ptr<store::Store> store,
                                       std::vector<store::Bytes> keys, std::uint64_t timeout_ms) {
  return wait_for_list(std::move(store), timeout_ms,
                       [keys = std::move(keys)](store::Store& s) { return s.try_brpop(keys); });
}

rt::Task<py::FutureOutcome> blmove_wait(std::shared_ptr<store::Store> store, store::Bytes source,
                                        store::Bytes destination, store::ListEnd from,
                                        store::ListEnd to, std::uint64_t timeout_ms) {
  return wait_for_list(std::move(store), timeout_ms,
                       [source = std::move(source), destination = std::move(destination), from,
                        to](store::Store& s) { return s.lmove(source, destination, from, to); });
}

}  // namespace halyard::lib
