#include "halyard/src/lib/subscriber_listener.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <utility>
#include <variant>

#include "halyard/src/lib/result_objects.h"
#include "platform/runtime/scheduler.h"

namespace halyard::lib {

namespace {

namespace py = platform::python;
namespace rt = platform::runtime;

// Messages handed to the queue under one hold of the interpreter lock at most, so that a
// steady stream from threads that do not need the lock cannot keep it from Python for long.
constexpr std::size_t kMostPerHold = 1024;

enum class Drain {
  kNothingReady,  // no message was ready: sleep until one comes or the stopper completes
  kGoOn,          // messages were handled: look again before sleeping
  kEnd,
};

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

// Under the interpreter lock: put_nowait(dict) of the queue, looked up for this delivery.
// False when any step raised; the error is discarded.
bool put(const store::PubSubMessage& message, PyObject* queue) {
  Result<Ref> dict = message_dict(message);
  if (!dict) return false;
  Ref done = Ref::steal(PyObject_CallMethod(queue, "put_nowait", "O", dict->get()));
  if (!done) {
    PyErr_Clear();
    return false;
  }
  return true;
}

void report_lag(std::uint64_t missed) {
  std::fprintf(stderr, "halyard pubsub: subscriber lagged, %" PRIu64 " messages dropped\n", missed);
}

// The next message held for the receiver, after the lag line of every gap met on the way; else
// kEmpty or kClosed.
rt::RecvResult<store::PubSubMessage> next_message(store::PubSubReceiver& messages) {
  for (;;) {
    rt::RecvResult<store::PubSubMessage> received = messages.try_receive();
    if (received || received.error().kind != rt::RecvError::Kind::kLagged) return received;
    report_lag(received.error().missed);
  }
}

bool closed(const rt::RecvResult<store::PubSubMessage>& received) {
  return received.error().kind == rt::RecvError::Kind::kClosed;
}

// Delivers every message that is ready, in order, under one hold of the interpreter lock; the
// stopper and the stop flag are looked at before each one.
Drain drain(store::PubSubReceiver& messages, const store::ListenerStopReceiver& stop,
            const std::atomic<bool>& stop_flag, const py::AnyThreadRef& queue) {
  rt::RecvResult<store::PubSubMessage> received = next_message(messages);
  if (!received) return closed(received) ? Drain::kEnd : Drain::kNothingReady;
  if (stop_flag.load(std::memory_order_acquire)) return Drain::kEnd;
  py::TaskAttachScope attached;
  if (!attached.attached()) return Drain::kEnd;
  for (std::size_t delivered = 0;;) {
    // Set by a stop made while this thread waited for the lock: the stopper ends the loop next.
    if (stop_flag.load(std::memory_order_acquire)) return Drain::kGoOn;
    if (!put(*received, queue.get())) return Drain::kEnd;
    if (++delivered == kMostPerHold) return Drain::kGoOn;
    if (stop.is_complete()) return Drain::kEnd;
    received = next_message(messages);
    if (!received) return closed(received) ? Drain::kEnd : Drain::kGoOn;
  }
}

rt::Task<void> run_subscriber_listener(store::PubSubReceiver messages,
                                       store::ListenerStopReceiver stop,
                                       std::shared_ptr<std::atomic<bool>> stop_flag,
                                       py::AnyThreadRef queue) {
  for (;;) {
    // Armed before looking, so a message or a stop that comes after the look wakes the wait.
    rt::WakeSignal::Waiter arrival = messages.arm_arrival();
    rt::WakeSignal::Waiter stopping = stop.arm_completion();
    if (stop.is_complete()) co_return;
    const Drain drained = drain(messages, stop, *stop_flag, queue);
    if (drained == Drain::kEnd) co_return;
    if (drained == Drain::kNothingReady) co_await rt::wait_for_either(arrival, stopping);
  }
}

}  // namespace

void start_subscriber_listener(const std::shared_ptr<store::Store>& store, store::SubscriberId id,
                               py::AnyThreadRef queue) {
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  auto [stopper, stop_receiver] = rt::make_oneshot<std::monostate>();
  store::PubSubReceiver messages = store->pubsub_receiver();
  rt::Task<void> listener = run_subscriber_listener(std::move(messages), std::move(stop_receiver),
                                                    stop_flag, std::move(queue));
  store::ListenerJoinHandle join_handle = rt::spawn(std::move(listener));
  store->register_listener(
      id, store::ListenerHandle{std::move(stop_flag), std::move(stopper), std::move(join_handle)});
}

rt::Task<py::FutureOutcome> subscribe_listener_task(store::SubscriberId id) {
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
