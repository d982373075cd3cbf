/*
 * Reads Python objects into byte strings, text, numbers and durations for the store. Most byte
 * inputs go through extract_bytes_view, which tries str, then bytes, bytearray and int sequences;
 * extract_bytes short-cuts the exact str and bytes types and falls back to it for the rest. The
 * key and variadic collectors apply these converters item by item and stop at the first failure. A
 * Python exception raised during an attempt is either cleared before another is tried or a fixed
 * error is given, or fetched into the returned failure, since one left pending would disturb later
 * calls into the interpreter.
 */
#include "halyard/src/lib/converters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "halyard/src/store/number_text.h"
#include "halyard/src/store/utf8.h"
#include "platform/python/types.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

constexpr char kExpectedStrOrBytes[] = "expected str or bytes";
constexpr char kExpectedExpiration[] = "expected int or timedelta for expiration";
constexpr char kBadScoreBound[] = "min/max must be a float or '-inf'/'+inf'";
// Lengths reported by arbitrary sequences are only a hint: reserving stops here.
constexpr Py_ssize_t kMostReserved = 1 << 16;

// A failed length of -1 becomes 0 and a claimed 10000000 becomes 65536; the string grows past that
// as items really arrive.
Py_ssize_t reservation(Py_ssize_t hint) { return std::clamp<Py_ssize_t>(hint, 0, kMostReserved); }

// The bytes of any sequence of ints 0 to 255; false with nothing pending when it is not one.
bool read_int_sequence(PyObject* object, std::string& out) {
  // A str is a sequence too, and an empty one would otherwise pass as an empty run of ints. On a
  // false result, out may already hold some bytes and must not be used.
  if (PyUnicode_Check(object) || !PySequence_Check(object)) return false;
  const Py_ssize_t hint = PyObject_Length(object);
  // The length only guides the reservation, so an object that cannot tell it is still read through
  // its iterator.
  if (hint < 0) PyErr_Clear();
  out.reserve(static_cast<std::size_t>(reservation(hint)));
  py::Ref iterator = py::Ref::steal(PyObject_GetIter(object));
  if (!iterator) {
    PyErr_Clear();
    return false;
  }
  while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) {
    const long value = PyLong_AsLong(item.get());
    // PyLong_AsLong gives -1 on failure, so this one test refuses items that are not ints, ints
    // too large for a long, and values outside a byte.
    if (value < 0 || value > 255) {
      PyErr_Clear();
      return false;
    }
    out.push_back(static_cast<char>(value));
  }
  // PyIter_Next returns null both at the end and on an exception; only the pending error tells a
  // broken read from a complete one.
  if (PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// Made in place in the result: a temporary moved into it costs a call and a stall per argument.
Result<ArgumentBytes> borrowed_bytes(const char* data, Py_ssize_t size) {
  return Result<ArgumentBytes>(tl::in_place,
                               std::string_view(data, static_cast<std::size_t>(size)));
}

// The bytes of bytes, bytearray or an int sequence (steps 2 to 4 of extract_bytes).
Result<ArgumentBytes> byte_like_view(PyObject* object) {
  if (PyBytes_CheckExact(object) || PyBytes_Check(object)) {
    return borrowed_bytes(PyBytes_AsString(object), PyBytes_Size(object));
  }
  if (PyByteArray_Check(object)) {
    // Copied: a view would dangle once a later conversion resizes the buffer.
    return ArgumentBytes(store::Bytes(std::string_view(
        PyByteArray_AsString(object), static_cast<std::size_t>(PyByteArray_Size(object)))));
  }
  std::string copied;
  if (read_int_sequence(object, copied)) return ArgumentBytes(store::Bytes(copied));
  return py::fail_type_error(kExpectedStrOrBytes);
}

// The seconds, rounded to the nearest nanosecond with ties to even; false when they do not
// fit 64 bits of whole seconds (also infinity and NaN).
bool seconds_to_duration(double seconds, store::TimeToLive& out) {
  // Written as a negation so that NaN, which fails every ordered comparison, is refused as well.
  if (!(seconds < 18446744073709551616.0)) return false;
  __extension__ using Wide = unsigned __int128;
  int exponent = 0;
  const double fraction = std::frexp(seconds, &exponent);  // seconds = fraction * 2^exponent
  // The value as mantissa * 2^shift with an integer mantissa of at most 53 bits.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = exponent - 53;
  if (seconds == 0.0) {
    out = store::TimeToLive::seconds(0);
    return true;
  }
  // Such a value is at least 2^52 and has no fractional part. The range check above limits the
  // shift to 11, so a 53-bit mantissa still fits 64 bits.
  if (shift >= 0) {
    out = store::TimeToLive::seconds(mantissa << shift);
    return true;
  }
  const int down = -shift;
  // The cut also keeps the shifts below the 128-bit width, past which they would be undefined. The
  // scaled product itself stays under 2^83.
  if (down > 100) {  // below 2^-47 s: rounds to zero nanoseconds
    out = store::TimeToLive::seconds(0);
    return true;
  }
  const Wide scaled = Wide(mantissa) * 1000000000u;  // the value in nanoseconds * 2^down
  Wide nanoseconds = scaled >> down;
  const Wide rest = scaled - (nanoseconds << down);
  const Wide half = Wide(1) << (down - 1);
  // 1/1024 s is 976562.5 ns, a tie that stays at the even 976562; 3/1024 s is 2929687.5 ns and
  // goes up to 2929688.
  if (rest > half || (rest == half && (nanoseconds & 1) != 0)) ++nanoseconds;
  // Split only after rounding, so that a carry reaches the seconds: 0.9999999999 s rounds to
  // 1000000000 ns and becomes 1 s and 0 ns.
  out = store::TimeToLive::from_parts(static_cast<std::uint64_t>(nanoseconds / 1000000000u),
                                      static_cast<std::uint64_t>(nanoseconds % 1000000000u));
  return true;
}

// Looked up on the first call and kept with a reference that is never released, so the pointer
// stays valid. If the lookup throws, the static stays uninitialized and the next call tries again.
PyObject* sequence_class() {
  static PyObject* sequence = [] {
    py::Ref module = py::Ref::steal(PyImport_ImportModule("collections.abc"));
    py::Ref found =
        module ? py::Ref::steal(PyObject_GetAttrString(module.get(), "Sequence")) : py::Ref();
    if (!found) {
      throw py::InternalFault("collections.abc.Sequence is not available: " +
                              py::PyError::fetch().message());
    }
    return found.release();
  }();
  return sequence;
}

bool is_abstract_sequence(PyObject* object) {
  const int result = PyObject_IsInstance(object, sequence_class());
  // The check can run Python code and fail. The error is reported as unraisable, which also clears
  // it, and the object counts as no sequence, so extract_key_or_keys goes on to read it as a
  // single key.
  if (result < 0) {
    PyErr_WriteUnraisable(object);
    return false;
  }
  return result == 1;
}

// Each key is converted to a byte string of its own during the visit, because the item's reference
// is dropped right after. On a failure the keys read so far are discarded.
Result<std::vector<store::Bytes>> keys_of_sequence(PyObject* sequence) {
  std::vector<store::Bytes> keys;
  Result<void> read = for_each_sequence_item(sequence, [&](PyObject* item) -> Result<void> {
    Result<store::Bytes> key = extract_bytes(item);
    if (!key) return py::fail(std::move(key.error()));
    keys.push_back(std::move(*key));
    return {};
  });
  if (!read) return py::fail(std::move(read.error()));
  return keys;
}

}  // namespace

Result<ArgumentBytes> extract_bytes_view(PyObject* object) {
  // The exact-type test first: under the stable interface each subclass test is a call.
  if (PyUnicode_CheckExact(object) || PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    // The UTF-8 form is cached inside the str object, which is why a view of it can outlive this
    // call as long as the object does.
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data != nullptr) return borrowed_bytes(data, size);
    PyErr_Clear();
    return py::fail_type_error(kExpectedStrOrBytes);
  }
  return byte_like_view(object);
}

Result<store::Bytes> extract_bytes(PyObject* object) {
  // The common inputs copied straight into the result, with no intermediate to destroy.
  if (PyUnicode_CheckExact(object)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data != nullptr) {
      return Result<store::Bytes>(tl::in_place,
                                  std::string_view(data, static_cast<std::size_t>(size)));
    }
    PyErr_Clear();
    return py::fail_type_error(kExpectedStrOrBytes);
  }
  if (PyBytes_CheckExact(object)) {
    return Result<store::Bytes>(
        tl::in_place,
        std::string_view(PyBytes_AsString(object), static_cast<std::size_t>(PyBytes_Size(object))));
  }
  // Reached by subclasses of str and bytes, bytearrays and int sequences. A view that already made
  // a copy hands it over; a borrowed one is copied now.
  Result<ArgumentBytes> view = extract_bytes_view(object);
  if (!view) return py::fail(std::move(view.error()));
  return std::move(*view).into_bytes();
}

Result<std::string> extract_text(PyObject* object) {
  if (PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data != nullptr) return std::string(data, static_cast<std::size_t>(size));
    PyErr_Clear();
    return py::fail_type_error(kExpectedStrOrBytes);
  }
  // Only byte-like input needs the lossy decoding; the UTF-8 form of a str is valid by
  // construction.
  Result<ArgumentBytes> bytes = byte_like_view(object);
  if (!bytes) return py::fail(std::move(bytes.error()));
  return store::decode_utf8_lossy(bytes->view());
}

Result<double> extract_score_bound(PyObject* object) {
  const double value = PyFloat_AsDouble(object);
  // A genuine -1.0 is told from a failure by the pending exception. A str always fails this
  // conversion, even "5", and is parsed below.
  if (!(value == -1.0 && PyErr_Occurred() != nullptr)) return value;
  PyErr_Clear();
  if (PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) {
      PyErr_Clear();
      return py::fail_value_error(kBadScoreBound);
    }
    const std::string_view text(data, static_cast<std::size_t>(size));
    if (text == "inf" || text == "+inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    if (const std::optional<double> parsed = store::parse_float(text)) return *parsed;
  }
  return py::fail_value_error(kBadScoreBound);
}

Result<store::TimeToLive> extract_expiration(PyObject* object, ExpirationUnit unit) {
  // An int is used directly, and another object may supply one through __index__. A timedelta has
  // no such method and leaves number empty.
  py::Ref number =
      PyLong_Check(object) ? py::Ref::borrow(object) : py::Ref::steal(PyNumber_Index(object));
  if (number) {
    const unsigned long long count = PyLong_AsUnsignedLongLong(number.get());
    // The error mark equals 2^64 - 1, which is also a valid count, so the pending exception
    // decides.
    if (!(count == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr)) {
      return unit == ExpirationUnit::kSeconds ? store::TimeToLive::seconds(count)
                                              : store::TimeToLive::milliseconds(count);
    }
  }
  // Ints that do not fit get here too. For -5 the overflow error is dropped, the int has no
  // total_seconds, and the result is the TypeError about the expected type, not the ValueError for
  // negative values.
  PyErr_Clear();
  py::Ref seconds = py::Ref::steal(PyObject_CallMethod(object, "total_seconds", nullptr));
  const double value = seconds ? PyFloat_AsDouble(seconds.get()) : -1.0;
  if (!seconds || (value == -1.0 && PyErr_Occurred() != nullptr)) {
    PyErr_Clear();
    return py::fail_type_error(kExpectedExpiration);
  }
  // NaN passes this comparison and is refused by seconds_to_duration as out of range.
  if (value < 0) return py::fail_value_error("expiration must be non-negative");
  store::TimeToLive duration = store::TimeToLive::seconds(0);
  if (!seconds_to_duration(value, duration)) return py::fail_value_error("expiration out of range");
  return duration;
}

bool is_unreadable_sequence(const py::PyError& failure) {
  return failure.matches(PyExc_IndexError) || failure.matches(PyExc_NotImplementedError);
}

Result<store::HashValue> extract_bytes_map(PyObject* dict) {
  store::HashValue map = store::new_hash_value();
  Result<void> read = read_bytes_items(dict, [&](store::Bytes field, store::Bytes value) {
    // Two different dict keys can give the same bytes, as "a" and b"a" do; the one later in the
    // dict's order wins.
    map.insert_or_assign(std::move(field), std::move(value));
  });
  if (!read) {
    // extract_bytes gives only TypeError, so any other failure is the dict's own change.
    if (!read.error().matches(PyExc_TypeError)) throw py::InternalFault(read.error().message());
    return py::fail(std::move(read.error()));
  }
  return map;
}

Result<std::vector<store::Bytes>> extract_key_or_keys(PyObject* object) {
  auto one_key = [](PyObject* key) -> Result<std::vector<store::Bytes>> {
    Result<store::Bytes> bytes = extract_bytes(key);
    if (!bytes) return py::fail(std::move(bytes.error()));
    return std::vector<store::Bytes>{std::move(*bytes)};
  };
  // These types are sequences themselves and must be caught before the sequence test, or "ab"
  // would become the two keys "a" and "b".
  if (PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object)) {
    return one_key(object);
  }
  // Also ahead of the sequence test, since memoryview is registered as a Sequence and would be
  // read as one key per item. tobytes gives its whole content as one key.
  if (PyMemoryView_Check(object)) {
    py::Ref bytes = py::Ref::steal(PyObject_CallMethod(object, "tobytes", nullptr));
    if (!bytes) return py::fail_fetched();
    return one_key(bytes.get());
  }
  // The cheap list and tuple checks spare the common inputs the instance check. Every item is a
  // key here: [97, 98] is refused because 97 alone is not bytes, although extract_bytes would read
  // the same list as "ab".
  if (PyList_Check(object) || PyTuple_Check(object) || is_abstract_sequence(object)) {
    return keys_of_sequence(object);
  }
  return one_key(object);
}

Result<std::vector<store::Bytes>> collect_bytes_args(std::span<PyObject* const> items) {
  std::vector<store::Bytes> collected;
  collected.reserve(items.size());
  for (PyObject* item : items) {
    Result<store::Bytes> bytes = extract_bytes(item);
    if (!bytes) return py::fail(std::move(bytes.error()));
    collected.push_back(std::move(*bytes));
  }
  return collected;
}

// Items backed by str or bytes are not copied, so the result suits reading during the call;
// anything kept longer needs collect_bytes_args.
Result<std::vector<ArgumentBytes>> collect_bytes_views(std::span<PyObject* const> items) {
  std::vector<ArgumentBytes> collected;
  collected.reserve(items.size());
  for (PyObject* item : items) {
    Result<ArgumentBytes> bytes = extract_bytes_view(item);
    if (!bytes) return py::fail(std::move(bytes.error()));
    collected.push_back(std::move(*bytes));
  }
  return collected;
}

Result<std::vector<store::Bytes>> collect_bytes_args_from(std::span<PyObject* const> items,
                                                          std::size_t start) {
  // Taking a subspan that starts past the end is undefined, so a call with fewer items than start
  // has to return before it.
  if (start >= items.size()) return std::vector<store::Bytes>();
  return collect_bytes_args(items.subspan(start));
}

Result<std::vector<std::string>> collect_text_args(std::span<PyObject* const> items) {
  std::vector<std::string> collected;
  collected.reserve(items.size());
  for (PyObject* item : items) {
    // Stricter than extract_text, which would also decode bytes and int sequences.
    if (!PyUnicode_Check(item)) return py::fail(py::type_mismatch(item, "str"));
    Result<std::string_view> text = py::utf8_view(item);
    if (!text) return py::fail(std::move(text.error()));
    collected.emplace_back(*text);
  }
  return collected;
}

}  // namespace halyard::lib
