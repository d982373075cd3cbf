/*
 * Serves the string and whole-key commands: arguments become bytes, flags and lifetimes, the store
 * is called, and its answer becomes a bool, int, None or list. All conversions of a call finish
 * before the store is touched, so a failing argument changes nothing. The helpers ahead of the
 * methods hold the rules for lifetimes, for handing over a value and for the reply of a set.
 * Methods that take one name look at its bytes in place; exists and mget copy their lists of
 * names.
 */
#include "halyard/src/lib/key_methods.h"

#include <cmath>
#include <limits>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/store/element_slabs.h"

namespace halyard::lib {

namespace py = platform::python;

// Tries the argument as an integer first and falls back to its total_seconds method, which is how
// a timedelta gets through. Fractions are cut off: a timedelta of 1.5 seconds gives 1, and one of
// 0.5 seconds gives 0.
Result<std::uint64_t> expire_seconds(PyObject* time) {
  // An int is used as it is, with a borrowed reference; anything else may offer __index__, whose
  // result is a new reference to be released.
  Ref number = PyLong_Check(time) ? Ref::borrow(time) : Ref::steal(PyNumber_Index(time));
  if (number) {
    const unsigned long long seconds = PyLong_AsUnsignedLongLong(number.get());
    // The failure value equals the largest 64-bit number, which is also a valid input, so only a
    // pending exception tells the two apart.
    if (!(seconds == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr)) {
      return seconds;
    }
  }
  // The failed integer attempt left an exception pending, and Python code must not be called with
  // one set.
  PyErr_Clear();
  Ref result = Ref::steal(PyObject_CallMethod(time, "total_seconds", nullptr));
  if (!result) return py::fail_fetched();
  const double value = PyFloat_AsDouble(result.get());
  if (value == -1.0 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    return py::fail_type_error("expire time must be int (seconds) or timedelta");
  }
  // Written as a negated comparison so that NaN, which compares false with everything, also ends
  // as 0 together with zero and negative durations.
  if (!(value > 0)) return 0;
  // The bound is 2 to the power of 64. Casting a double that large to the integer type is
  // undefined, so it is capped at the maximum instead.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// With ex 10 and px 500 the result comes from the 500 milliseconds alone. When both are null the
// optional stays empty, meaning no lifetime was asked for.
Result<std::optional<store::TimeToLive>> set_time_to_live(PyObject* ex, PyObject* px) {
  std::optional<store::TimeToLive> ttl;
  if (px != nullptr) {
    Result<store::TimeToLive> converted = extract_expiration(px, ExpirationUnit::kMilliseconds);
    if (!converted) return py::fail(std::move(converted.error()));
    ttl = *converted;
  } else if (ex != nullptr) {
    Result<store::TimeToLive> converted = extract_expiration(ex, ExpirationUnit::kSeconds);
    if (!converted) return py::fail(std::move(converted.error()));
    ttl = *converted;
  }
  return ttl;
}

// A value up to and including kLargestString goes in as a view; a longer one is turned into an
// owned Bytes that the store receives by move. The size is read before the value is moved from.
bool store_string(store::Store& store, std::string_view name, ArgumentBytes value,
                  const std::optional<store::TimeToLive>& ttl, bool nx, bool xx) {
  if (value.view().size() <= store::ElementSlabs::kLargestString)
    return store.set(name, value.view(), ttl, nx, xx);
  return store.set(name, std::move(value).into_bytes(), ttl, nx, xx);
}

Result<Ref> set_reply(bool stored) { return stored ? bool_object(true) : none_object(); }

Result<Ref> GetMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->get(*name), optional_bytes_object);
}

// A flag that is not given stays false.
Result<SetMethod::Typed> SetMethod::convert(const BoundArguments& args) {
  Typed typed;
  if (PyObject* nx = args.given(4)) {
    Result<bool> flag = py::typed_argument("nx", nx, py::to_bool);
    if (!flag) return py::fail(std::move(flag.error()));
    typed.nx = *flag;
  }
  if (PyObject* xx = args.given(5)) {
    Result<bool> flag = py::typed_argument("xx", xx, py::to_bool);
    if (!flag) return py::fail(std::move(flag.error()));
    typed.xx = *flag;
  }
  return typed;
}

// Errors surface in the order name, value, lifetime, and the value is moved out only in the store
// call, after the last step that can fail.
Result<Ref> SetMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<ArgumentBytes> value = extract_bytes_view(args.given(1));
  if (!value) return py::fail(std::move(value.error()));
  // px wins: when it is given, ex is neither converted nor checked.
  std::optional<store::TimeToLive> ttl;
  if (PyObject* px = args.present(3)) {
    Result<store::TimeToLive> converted = extract_expiration(px, ExpirationUnit::kMilliseconds);
    if (!converted) return py::fail(std::move(converted.error()));
    ttl = *converted;
  } else if (PyObject* ex = args.present(2)) {
    Result<store::TimeToLive> converted = extract_expiration(ex, ExpirationUnit::kSeconds);
    if (!converted) return py::fail(std::move(converted.error()));
    ttl = *converted;
  }
  const bool stored = store_string(*self.store, *name, std::move(*value), ttl, typed.nx, typed.xx);
  // A write held back by nx or xx is reported as None, not False.
  return resolved(stored ? bool_object(true) : none_object());
}

Result<Ref> delete_reply(store::Store& store, std::span<PyObject* const> names) {
  // The names are looked at in place rather than copied: the dropped values go to a worker as
  // the call ends, and the frees of a copy per name would then wait on the allocator's lock
  // behind the worker's frees (half of a delete of 20,000 large hashes went on them).
  Result<std::vector<ArgumentBytes>> held = collect_bytes_views(names);
  if (!held) return py::fail(std::move(held.error()));
  // These views point into held, which therefore has to stay alive until del returns.
  const std::vector<std::string_view> views(held->begin(), held->end());
  return count_object(store.del(views));
}

Result<Ref> DeleteMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  return resolved(delete_reply(*self.store, args.rest()));
}

Result<Ref> ExistsMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<std::vector<store::Bytes>> names = collect_bytes_args(args.rest());
  if (!names) return py::fail(std::move(names.error()));
  return resolved(count_object(self.store->exists(*names)));
}

// Reading the time can run Python code through __index__ or total_seconds, so it is finished
// before the store is called.
Result<Ref> ExpireMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<std::uint64_t> seconds = expire_seconds(args.given(1));
  if (!seconds) return py::fail(std::move(seconds.error()));
  return resolved(bool_object(self.store->expire(*name, *seconds)));
}

// Keeps only a borrowed pointer to the str; a null pattern tells run to match with "*".
Result<KeysMethod::Typed> KeysMethod::convert(const BoundArguments& args) {
  Typed typed;
  if (PyObject* pattern = args.given(0)) {
    Result<PyObject*> text = py::typed_argument("pattern", pattern, py::expect_str);
    if (!text) return py::fail(std::move(text.error()));
    typed.pattern = *text;
  }
  return typed;
}

Result<Ref> KeysMethod::run(HalyardObject& self, const BoundArguments&, const Typed& typed) {
  std::string_view pattern = "*";
  if (typed.pattern != nullptr) {
    // The text is a view into the str's own UTF-8 form, so it depends on the argument staying
    // alive through the keys call.
    Result<std::string_view> text = py::utf8_view(typed.pattern);
    if (!text) return py::fail(std::move(text.error()));
    pattern = *text;
  }
  return resolved(bytes_list(self.store->keys(pattern)));
}

Result<Ref> TtlMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved(int_object(self.store->ttl(*name)));
}

// Every key is converted before the lookup, so one bad key fails the whole call and no partial
// list is returned.
Result<Ref> MgetMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<std::vector<store::Bytes>> keys = collect_bytes_args(args.rest());
  if (!keys) return py::fail(std::move(keys.error()));
  return resolved(optional_bytes_list(self.store->mget(*keys)));
}

}  // namespace halyard::lib
