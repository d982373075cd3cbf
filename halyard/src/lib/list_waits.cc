#include "halyard/src/lib/list_waits.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/signal_wait.h"
#include "halyard/src/persist/encoder.h"
#include "platform/runtime/scheduler.h"
#include "platform/text/quote.h"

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

// The exception handler's context for elements that could not go back to `key` (it holds
// another kind of value now): what the message says stands in entries of its own too.
Result<Ref> lost_elements_context(const store::Bytes& key, std::size_t count,
                                  const store::StoreError& error) {
  const std::string message = std::to_string(count) + (count == 1 ? " element" : " elements") +
                              " taken by a blocking pop could not be given back to the key " +
                              platform::text::QuoteText(key.view()) + ": " + error.message();
  Ref context = Ref::steal(PyDict_New());
  Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), message.size()));
  Result<Ref> key_object = bytes_object(key.view());
  if (!key_object) return key_object;
  Ref elements = Ref::steal(PyLong_FromSize_t(count));
  if (!context || !text || !elements ||
      PyDict_SetItemString(context.get(), "message", text.get()) != 0 ||
      PyDict_SetItemString(context.get(), "key", key_object->get()) != 0 ||
      PyDict_SetItemString(context.get(), "elements", elements.get()) != 0) {
    return py::fail_fetched();
  }
  return context;
}

// Made right at the pop, inside the pop's take window, so that from then on the element is held
// by a Taken: one that does not reach the caller goes back to the end it was taken from, where
// the next pop of that end finds it first; meanwhile it is owed to that list, where the exit save
// writes it (data_file.h). When the key holds another kind of value by then, the element is
// lost, and `report` says so.
py::ReturnableOutcome popped_outcome(std::shared_ptr<store::Store> store, store::ListEnd end,
                                     KeyAndElement popped, py::LoopReport report) {
  const store::Store* owner = store.get();
  persist::OwedElement owed{popped.first, end, popped.second};
  auto give_back = [store = std::move(store), end, popped, report = std::move(report)]() {
    const store::Bytes values[] = {popped.second};
    const store::StoreResult<std::uint64_t> pushed = end == store::ListEnd::Left
                                                         ? store->lpush(popped.first, values)
                                                         : store->rpush(popped.first, values);
    if (!pushed) {
      report.send([&] { return lost_elements_context(popped.first, 1, pushed.error()); });
    }
  };
  py::Taken taken(std::move(give_back), owner, std::move(owed));
  return {found_outcome(std::move(popped)), std::move(taken)};
}

// An outcome that holds nothing to give back, in the form the wait gives.
template <class Outcome>
Outcome nothing_taken(py::FutureOutcome outcome) {
  if constexpr (std::is_same_v<Outcome, py::ReturnableOutcome>) {
    return {std::move(outcome), py::Taken()};
  } else {
    return outcome;
  }
}

// The wait shared by the three tasks. `attempt(Store&)` gives StoreResult<std::optional<T>>,
// and `found(T)` the outcome of what it found; a timeout of 0 means no deadline.
template <class Outcome, class Attempt, class Found>
rt::Task<Outcome> wait_for_list(std::shared_ptr<store::Store> store, std::uint64_t timeout_ms,
                                Attempt attempt, Found found) {
  std::shared_ptr<rt::WakeSignal> signal = store->list_wakeup();
  const std::optional<std::uint64_t> deadline_ms =
      timeout_ms == 0 ? std::nullopt : std::optional(timeout_ms);
  return wait_on_signal<Outcome>(
      std::move(store), std::move(signal), deadline_ms,
      [attempt = std::move(attempt),
       found = std::move(found)](store::Store& s) -> std::optional<Outcome> {
        auto taken = attempt(s);
        if (!taken) return nothing_taken<Outcome>(error_outcome(std::move(taken.error())));
        if (*taken) return found(std::move(**taken));
        return std::nullopt;
      },
      [] { return nothing_taken<Outcome>(none_outcome()); });
}

rt::Task<py::ReturnableOutcome> pop_wait(std::shared_ptr<store::Store> store,
                                         std::vector<store::Bytes> keys, std::uint64_t timeout_ms,
                                         store::ListEnd end, py::LoopReport report) {
  std::shared_ptr<store::Store> giver = store;
  return wait_for_list<py::ReturnableOutcome>(
      std::move(store), timeout_ms,
      [keys = std::move(keys), end, giver = std::move(giver), report = std::move(report)](
          store::Store& s) -> store::StoreResult<std::optional<py::ReturnableOutcome>> {
        // Every push wakes every wait of the store, and most of them find nothing: those only
        // look, and pass no take window, which every thread's takes and give-backs share.
        const store::StoreResult<bool> ready = s.list_ready(keys);
        if (!ready) return tl::unexpected(ready.error());
        if (!*ready) return std::nullopt;
        const py::TakeWindow window;
        auto popped = end == store::ListEnd::Left ? s.try_blpop(keys) : s.try_brpop(keys);
        if (!popped) return tl::unexpected(std::move(popped.error()));
        if (!*popped) return std::nullopt;
        return popped_outcome(giver, end, std::move(**popped), report);
      },
      [](py::ReturnableOutcome taken) { return taken; });
}

}  // namespace

rt::Task<py::ReturnableOutcome> blpop_wait(std::shared_ptr<store::Store> store,
                                           std::vector<store::Bytes> keys, std::uint64_t timeout_ms,
                                           py::LoopReport report) {
  return pop_wait(std::move(store), std::move(keys), timeout_ms, store::ListEnd::Left,
                  std::move(report));
}

rt::Task<py::ReturnableOutcome> brpop_wait(std::shared_ptr<store::Store> store,
                                           std::vector<store::Bytes> keys, std::uint64_t timeout_ms,
                                           py::LoopReport report) {
  return pop_wait(std::move(store), std::move(keys), timeout_ms, store::ListEnd::Right,
                  std::move(report));
}

rt::Task<py::FutureOutcome> blmove_wait(std::shared_ptr<store::Store> store, store::Bytes source,
                                        store::Bytes destination, store::ListEnd from,
                                        store::ListEnd to, std::uint64_t timeout_ms) {
  return wait_for_list<py::FutureOutcome>(
      std::move(store), timeout_ms,
      [source = std::move(source), destination = std::move(destination), from,
       to](store::Store& s) { return s.lmove(source, destination, from, to); },
      [](store::Bytes moved) { return found_outcome(std::move(moved)); });
}

}  // namespace halyard::lib
