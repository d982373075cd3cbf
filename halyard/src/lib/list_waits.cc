#include "halyard/src/lib/list_waits.h"

#include <chrono>
#include <optional>
#include <utility>

#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/signal_wait.h"
#include "platform/runtime/scheduler.h"

namespace halyard::lib {

namespace {

namespace py = platform::python;
namespace rt = platform::runtime;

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

// The wait shared by the three tasks. `attempt(Store&)` gives StoreResult<std::optional<T>>; a
// timeout of 0 means no deadline.
template <class Attempt>
rt::Task<py::FutureOutcome> wait_for_list(std::shared_ptr<store::Store> store,
                                          std::uint64_t timeout_ms, Attempt attempt) {
  std::shared_ptr<rt::WakeSignal> signal = store->list_wakeup();
  const std::optional<std::uint64_t> deadline_ms =
      timeout_ms == 0 ? std::nullopt : std::optional(timeout_ms);
  return wait_on_signal<py::FutureOutcome>(
      std::move(store), std::move(signal), deadline_ms,
      [attempt = std::move(attempt)](store::Store& s) -> std::optional<py::FutureOutcome> {
        auto found = attempt(s);
        if (!found) return error_outcome(std::move(found.error()));
        if (*found) return found_outcome(std::move(**found));
        return std::nullopt;
      },
      none_outcome);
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
