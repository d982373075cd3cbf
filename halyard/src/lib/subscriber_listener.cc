#include "halyard/src/lib/subscriber_listener.h"

#include <cinttypes>
#include <cstdio>
#include <utility>
#include <variant>

#include "halyard/src/lib/result_objects.h"
#include "platform/runtime/scheduler.h"

namespace halyard::lib {

namespace {

namespace py = platform::python;
namespace rt = platform::runtime;

enum class Delivery { kGoOn, kEnd };

// The message as the dict the host's queue receives; keys in this order.
Result<Ref> message_dict(const store::PubSubMessage& message) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return py::fail_fetched();
  Ref kind = Ref::steal(PyUnicode_FromStringAndSize(message.kind.data(),
                                                    static_cast<Py_ssize_t>(message.kind.size())));
  if (!kind) return py::fail_fetched();
  Result<Ref> pattern = optional_bytes_object(message.pattern);
  if (!pattern) return pattern;
  Result<Ref> channel = bytes_object(message.channel.view());
  if (!channel) return channel;
  Result<Ref> data = bytes_object(message.data.view());
  if (!data) return data;
  if (PyDict_SetItemString(dict.get(), "type", kind.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "pattern", pattern->get()) < 0 ||
      PyDict_SetItemString(dict.get(), "channel", channel->get()) < 0 ||
      PyDict_SetItemString(dict.get(), "data", data->get()) < 0) {
    return py::fail_fetched();
  }
  return dict;
}

Delivery deliver(const store::PubSubMessage& message, const std::atomic<bool>& stop_flag,
                 const py::AnyThreadRef& queue) {
  py::TaskAttachScope attached;
  if (!attached.attached()) return Delivery::kEnd;
  // Set by a stop made while this thread waited for the lock: the stopper ends the loop next.
  if (stop_flag.load(std::memory_order_acquire)) return Delivery::kGoOn;
  Result<Ref> dict = message_dict(message);
  if (!dict) return Delivery::kEnd;
  Ref done = Ref::steal(PyObject_CallMethod(queue.get(), "put_nowait", "O", dict->get()));
  if (!done) {
    PyErr_Clear();
    return Delivery::kEnd;
  }
  return Delivery::kGoOn;
}

void report_lag(std::uint64_t missed) {
  std::fprintf(stderr, "halyard pubsub: subscriber lagged, %" PRIu64 " messages dropped\n", missed);
}

rt::Task<void> run_subscriber_listener(store::PubSubReceiver messages,
                                       store::ListenerStopReceiver stop,
                                       std::shared_ptr<std::atomic<bool>> stop_flag,
                                       py::AnyThreadRef queue) {
  for (;;) {
    if (stop.is_complete()) co_return;
    rt::Task<std::optional<std::monostate>> stopped = stop.receive();
    rt::Task<rt::RecvResult<store::PubSubMessage>> next = messages.receive();
    auto either = rt::first_of(std::move(stopped), std::move(next));
    auto woke = co_await std::move(either);
    if (woke.index() == 0) co_return;
    const rt::RecvResult<store::PubSubMessage>& received = std::get<1>(woke);
    if (!received) {
      if (received.error().kind == rt::RecvError::Kind::kLagged) {
        report_lag(received.error().missed);
        continue;
      }
      co_return;
    }
    if (stop_flag->load(std::memory_order_acquire)) co_return;
    if (deliver(*received, *stop_flag, queue) == Delivery::kEnd) co_return;
  }
}

}  // namespace

rt::Task<py::FutureOutcome> subscribe_listener_task(std::shared_ptr<store::Store> store,
                                                    store::SubscriberId id,
                                                    std::shared_ptr<std::atomic<bool>> stop_flag,
                                                    store::ListenerStopSender stopper,
                                                    store::ListenerStopReceiver stop_receiver,
                                                    py::AnyThreadRef queue) {
  store::PubSubReceiver messages = store->pubsub_receiver();
  rt::Task<void> listener = run_subscriber_listener(std::move(messages), std::move(stop_receiver),
                                                    stop_flag, std::move(queue));
  store::ListenerJoinHandle join_handle = rt::spawn(std::move(listener));
  store->register_listener(
      id, store::ListenerHandle{std::move(stop_flag), std::move(stopper), std::move(join_handle)});
  co_return [id] { return count_object(id); };
}

rt::Task<py::FutureOutcome> stop_subscriber_listener_task(
    std::optional<store::ListenerJoinHandle> join_handle) {
  if (join_handle) {
    rt::Task<rt::JoinResult<void>> ended = join_handle->join();
    // However the listener ended, it has ended.
    const rt::JoinResult<void> outcome = co_await std::move(ended);
    static_cast<void>(outcome);
  }
  co_return [] { return none_object(); };
}

}  // namespace halyard::lib
