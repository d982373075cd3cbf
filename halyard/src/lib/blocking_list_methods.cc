/*
 * Turns the Python arguments of the three blocking list calls into waits on the store. For each
 * method, convert reads the timeout into a double, and run takes that value, converts the
 * remaining arguments and hands the wait to spawn_for_future. Failures found before that step
 * return directly, so a refused call starts no task. blpop and brpop share one body and differ in
 * the command name and the wait function they pass.
 */
#include "halyard/src/lib/blocking_list_methods.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/list_methods.h"
#include "halyard/src/lib/list_waits.h"
#include "halyard/src/store/store_error.h"
#include "platform/python/asyncio_bridge.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

Result<double> to_seconds(PyObject* value) {
  const double seconds = PyFloat_AsDouble(value);
  // -1.0 is both the error mark of PyFloat_AsDouble and a possible value, so only a pending
  // exception makes it a failure. A real -1.0 passes and is refused later as negative.
  if (seconds == -1.0 && PyErr_Occurred() != nullptr) return py::fail_fetched();
  return seconds;
}

Result<TimeoutSeconds::Typed> timeout_at(const BoundArguments& args, std::size_t position,
                                         bool none_allowed) {
  PyObject* timeout = none_allowed ? args.present(position) : args.given(position);
  if (timeout == nullptr) return TimeoutSeconds::Typed{};
  Result<double> seconds = py::typed_argument("timeout", timeout, to_seconds);
  if (!seconds) return py::fail(std::move(seconds.error()));
  return TimeoutSeconds::Typed{*seconds};
}

py::Failure negative_timeout() {
  return py::fail_value_error("timeout must be a non-negative number");
}

// The order of checks decides which error the caller sees: a bad key first, then an empty key
// list, then a negative timeout. An empty list with a timeout of -1 thus reports the wrong number
// of arguments.
template <class Wait>
Result<Ref> pop_when_ready(HalyardObject& self, const BoundArguments& args, double seconds,
                           std::string_view command, Wait wait) {
  Result<std::vector<store::Bytes>> keys = extract_key_or_keys(args.given(0));
  if (!keys) return py::fail(std::move(keys.error()));
  if (keys->empty()) {
    return py::fail(response_error(store::wrong_number_of_arguments(command)));
  }
  // NaN is not less than 0 and passes here; timeout_millis turns it into 1 ms.
  if (seconds < 0) return negative_timeout();
  return py::spawn_for_future(wait(self.store, std::move(*keys), timeout_millis(seconds),
                                   py::LoopReport::to_running_loop()));
}

}  // namespace

// Rounding up keeps a short timeout from becoming 0, which would mean waiting without a deadline:
// 0.0004 s gives 1 ms, and 0.0015 s gives 2 ms.
std::uint64_t timeout_millis(double seconds) {
  if (seconds == 0) return 0;
  const double millis = std::ceil(seconds * 1000);
  // The negated comparison also catches NaN, for which every ordered comparison is false.
  if (!(millis >= 1)) return 1;
  // The bound is 2^64 because the largest 64-bit integer has no exact double. Converting a double
  // this large to the integer type would be undefined, so it has to be caught before the cast.
  if (millis >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(millis);
}

Result<BlpopMethod::Typed> BlpopMethod::convert(const BoundArguments& args) {
  return timeout_at(args, 1, true);
}

Result<Ref> BlpopMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  return pop_when_ready(self, args, typed.seconds, "blpop", blpop_wait);
}

Result<BrpopMethod::Typed> BrpopMethod::convert(const BoundArguments& args) {
  return timeout_at(args, 1, true);
}

Result<Ref> BrpopMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  return pop_when_ready(self, args, typed.seconds, "brpop", brpop_wait);
}

Result<BlmoveMethod::Typed> BlmoveMethod::convert(const BoundArguments& args) {
  // blmove's signature gives the timeout no default, so None is not accepted as "no deadline"
  // here.
  return timeout_at(args, 2, false);
}

Result<Ref> BlmoveMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<store::Bytes> source = extract_bytes(args.given(0));
  if (!source) return py::fail(std::move(source.error()));
  Result<store::Bytes> destination = extract_bytes(args.given(1));
  if (!destination) return py::fail(std::move(destination.error()));
  Result<std::pair<store::ListEnd, store::ListEnd>> ends =
      read_directions(args.present(3), args.present(4));
  if (!ends) return py::fail(std::move(ends.error()));
  // Checked after both lists and the directions, so an error in one of those is reported ahead of
  // a negative timeout.
  if (typed.seconds < 0) return negative_timeout();
  return py::spawn_for_future(blmove_wait(self.store, std::move(*source), std::move(*destination),
                                          ends->first, ends->second, timeout_millis(typed.seconds)),
                              py::DroppedFuture::kTaskEnds);
}

}  // namespace halyard::lib
