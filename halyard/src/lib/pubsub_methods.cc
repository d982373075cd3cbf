/*
 * Carries pub/sub calls from Python to the store and their answers back. A method first turns its
 * arguments into byte strings or an id, and a failed conversion returns before the store is
 * called, so bad input changes no subscription. The store's answer is then built into Python
 * objects and, for most methods, put in an already resolved awaitable. The two listener methods
 * instead give a future from the asyncio bridge, and there the order of steps matters: starting
 * makes the future before the listener, while stopping reaches the store before the future is
 * made.
 */
#include "halyard/src/lib/pubsub_methods.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/subscriber_listener.h"
#include "platform/python/asyncio_bridge.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

constexpr char kStrRefused[] = "cannot convert a str to a sequence";

// Takes the name from the object's type, not its value: for a type named int the text reads "'int'
// object cannot be converted to 'Sequence'". It serves both for objects that fail the sequence
// check and for those that pass it but cannot be read as one.
py::Failure not_a_sequence(PyObject* object) {
  std::string text = "'";
  text += py::qualified_type_name(reinterpret_cast<PyObject*>(Py_TYPE(object)));
  text += "' object cannot be converted to 'Sequence'";
  return py::fail_type_error(std::move(text));
}

// bytes, bytearray, or another sequence of ints 0 to 255; a str is refused.
Result<store::Bytes> raw_bytes(PyObject* object) {
  // A str passes PySequence_Check too, so it has to be turned away before the general path, which
  // would try to read its characters as ints.
  if (PyUnicode_Check(object)) return py::fail_type_error(kStrRefused);
  if (PyBytes_Check(object)) {
    // The size is passed explicitly, so zero bytes inside the value are kept instead of ending it.
    return store::Bytes(
        std::string_view(PyBytes_AsString(object), static_cast<std::size_t>(PyBytes_Size(object))));
  }
  if (PyByteArray_Check(object)) {
    return store::Bytes(std::string_view(PyByteArray_AsString(object),
                                         static_cast<std::size_t>(PyByteArray_Size(object))));
  }
  // Sets, dicts and generators stop here, as none of them offers the sequence protocol.
  if (!PySequence_Check(object)) return not_a_sequence(object);
  std::string bytes;
  Result<void> read = for_each_sequence_item(object, [&](PyObject* item) -> Result<void> {
    const long value = PyLong_AsLong(item);
    // PyLong_AsLong returns -1 both for a failure and for a real -1, and only a pending exception
    // tells them apart. A real -1 goes on to the range check below and ends as an OverflowError
    // there.
    if (value == -1 && PyErr_Occurred() != nullptr) return py::fail_fetched();
    // 0 and 255 are accepted, -1 and 256 are not. Without the check the cast to char would
    // silently keep only the low bits, turning 256 into 0.
    if (value < 0 || value > 255) {
      return py::fail(py::PyError::lazy(PyExc_OverflowError, "byte value out of range"));
    }
    bytes.push_back(static_cast<char>(value));
    return {};
  });
  // An error that marks the object itself as unreadable is replaced by the same TypeError a
  // non-sequence gets; others, such as one raised for an item, are handed on unchanged.
  if (!read) {
    if (is_unreadable_sequence(read.error())) return not_a_sequence(object);
    return py::fail(std::move(read.error()));
  }
  return store::Bytes(bytes);
}

// A sequence that is not a str, each item read by raw_bytes.
Result<std::vector<store::Bytes>> raw_bytes_list(PyObject* object) {
  // Because items go through raw_bytes, [b"a", [98, 99]] gives the two names "a" and "bc". A bare
  // b"news" in place of [b"news"] is a sequence of ints, and its first int is refused as a name
  // with a TypeError.
  if (PyUnicode_Check(object)) return py::fail_type_error(kStrRefused);
  if (!PySequence_Check(object)) return not_a_sequence(object);
  std::vector<store::Bytes> names;
  Result<void> read = for_each_sequence_item(object, [&](PyObject* item) -> Result<void> {
    // The first bad item ends the read, and the names gathered so far are dropped with the vector.
    Result<store::Bytes> name = raw_bytes(item);
    if (!name) return py::fail(std::move(name.error()));
    names.push_back(std::move(*name));
    return {};
  });
  if (!read) {
    if (is_unreadable_sequence(read.error())) return not_a_sequence(object);
    return py::fail(std::move(read.error()));
  }
  return names;
}

// [(name bytes, count int), ...] in the store's order.
Result<Ref> counts_list(const store::SubscriptionCounts& counts) {
  // The new list has empty slots until the loop fills them. Returning early is still fine, since a
  // list may be released with slots unfilled.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(counts.size())));
  if (!list) return py::fail_fetched();
  for (std::size_t i = 0; i < counts.size(); ++i) {
    Result<Ref> name = bytes_object(counts[i].first.view());
    if (!name) return name;
    Result<Ref> count = count_object(counts[i].second);
    if (!count) return count;
    // PyTuple_Pack takes references of its own, so name and count still release theirs at the end
    // of the round. PyList_SetItem, in contrast, takes over the reference to pair, which therefore
    // must not be released here.
    PyObject* pair = PyTuple_Pack(2, name->get(), count->get());
    if (pair == nullptr) return py::fail_fetched();
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), pair);
  }
  return list;
}

// Reads the names argument and runs one subscription change of the store with it.
template <class Change>
Result<Ref> change_subscriptions(const BoundArguments& args, std::string_view parameter,
                                 Change change) {
  // Position 1 holds the names because position 0 is the subscriber id, already converted into the
  // Typed value. The vector stays alive in this function while the store reads it through the
  // span.
  Result<std::vector<store::Bytes>> names =
      py::typed_argument(parameter, args.given(1), raw_bytes_list);
  if (!names) return py::fail(std::move(names.error()));
  const store::SubscriptionCounts counts = change(std::span<const store::Bytes>(*names));
  return resolved(counts_list(counts));
}

}  // namespace

// Both arguments go through extract_bytes, not raw_bytes, so the str rule of the helpers above
// does not come from here. The channel is read first, and its error is the one reported when both
// are bad.
Result<Ref> PublishMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<store::Bytes> channel = extract_bytes(args.given(0));
  if (!channel) return py::fail(std::move(channel.error()));
  Result<store::Bytes> message = extract_bytes(args.given(1));
  if (!message) return py::fail(std::move(message.error()));
  return resolved(int_object(self.store->publish(*channel, *message)));
}

Result<Ref> PubsubChannelsMethod::run(HalyardObject& self, const BoundArguments& args,
                                      const Typed&) {
  // Stays empty when no pattern is present, and the store then gets nullopt. An empty pattern that
  // was given is a different case and reaches the store as an empty view. The view points into
  // this variable, which has to outlive the call.
  std::optional<store::Bytes> pattern;
  if (PyObject* given = args.present(0)) {
    Result<store::Bytes> read = py::typed_argument("pattern", given, raw_bytes);
    if (!read) return py::fail(std::move(read.error()));
    pattern = std::move(*read);
  }
  const std::vector<store::Bytes> channels = self.store->pubsub_channels(
      pattern ? std::optional<std::string_view>(pattern->view()) : std::nullopt);
  return resolved(bytes_list(channels));
}

// Takes no subscriber id, so the names are at position 0 and change_subscriptions, which reads
// position 1, cannot be used.
Result<Ref> PubsubNumsubMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<std::vector<store::Bytes>> channels =
      py::typed_argument("channels", args.given(0), raw_bytes_list);
  if (!channels) return py::fail(std::move(channels.error()));
  const store::SubscriptionCounts counts = self.store->pubsub_numsub(*channels);
  return resolved(counts_list(counts));
}

Result<Ref> PubsubNumpatMethod::run(HalyardObject& self) {
  return resolved(count_object(self.store->pubsub_numpat()));
}

Result<Ref> NewSubscriberMethod::run(HalyardObject& self) {
  return count_object(self.store->new_subscriber());
}

// Shared by the six methods that derive from SubscriberIdParameter; it only converts the number
// and does not ask the store whether such a subscriber exists.
Result<SubscriberIdParameter::Typed> SubscriberIdParameter::convert(const BoundArguments& args) {
  Result<std::uint64_t> id = py::typed_argument("subscriber_id", args.given(0), py::to_u64);
  if (!id) return py::fail(std::move(id.error()));
  return Typed{*id};
}

// The listener outlives this call, so it needs its own reference to the queue: borrow adds one,
// release gives it up without dropping it, and steal hands it to the AnyThreadRef.
Result<Ref> SubscribeListenerMethod::run(HalyardObject& self, const BoundArguments& args,
                                         const Typed& typed) {
  // Made first, so that a failure here returns with no listener started.
  Result<Ref> future = py::spawn_for_future(subscribe_listener_task(typed.id));
  if (!future) return future;
  // Registered before the call returns, so that any stop made after it ends this listener;
  // the future, whose outcome the loop sets only after this call, has nothing left to start.
  start_subscriber_listener(self.store, typed.id,
                            py::AnyThreadRef::steal(Ref::borrow(args.given(1)).release()));
  return future;
}

Result<Ref> StopSubscriberListenerMethod::run(HalyardObject& self, const BoundArguments&,
                                              const Typed& typed) {
  // Runs within the call, not in the task, so the stop takes effect even if the returned future is
  // never awaited. The task receives only the join handle, which may be empty.
  std::optional<store::ListenerJoinHandle> join_handle = self.store->stop_listener(typed.id);
  return py::spawn_for_future(stop_subscriber_listener_task(std::move(join_handle)));
}

Result<Ref> SubscribeChannelsMethod::run(HalyardObject& self, const BoundArguments& args,
                                         const Typed& typed) {
  // Capturing by reference is sound because change_subscriptions calls the lambda before it
  // returns and does not keep it.
  return change_subscriptions(args, "channels", [&](std::span<const store::Bytes> names) {
    return self.store->subscribe_channels(typed.id, names);
  });
}

Result<Ref> UnsubscribeChannelsMethod::run(HalyardObject& self, const BoundArguments& args,
                                           const Typed& typed) {
  // An empty list is not treated specially here: it arrives at the store as an empty span, and the
  // store does the removal of everything.
  return change_subscriptions(args, "channels", [&](std::span<const store::Bytes> names) {
    return self.store->unsubscribe_channels(typed.id, names);
  });
}

Result<Ref> PsubscribePatternsMethod::run(HalyardObject& self, const BoundArguments& args,
                                          const Typed& typed) {
  return change_subscriptions(args, "patterns", [&](std::span<const store::Bytes> names) {
    return self.store->psubscribe_patterns(typed.id, names);
  });
}

Result<Ref> PunsubscribePatternsMethod::run(HalyardObject& self, const BoundArguments& args,
                                            const Typed& typed) {
  return change_subscriptions(args, "patterns", [&](std::span<const store::Bytes> names) {
    return self.store->punsubscribe_patterns(typed.id, names);
  });
}

}  // namespace halyard::lib
