// Argument converters: one Python argument in, one value of the store's types out, with a fixed
// exception for what is refused. The texts carry no parameter name; the method bodies raise
// them unchanged.
//
// Threading: every converter runs on the calling thread with the interpreter lock held. Some
// call back into Python code (total_seconds, tobytes, a sequence's length and items, the
// Sequence check), which may let other Python threads run in between.
#pragma once

#include <Python.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/hash.h"
#include "platform/python/error.h"
#include "platform/python/types.h"

namespace halyard::lib {

using platform::python::Result;

// Bytes of an argument that the store only looks at: a view into the str or bytes object
// itself when it has one, else into a copy kept here. Valid while the argument lives and the
// interpreter lock is held without Python code running in between.
class ArgumentBytes {
 public:
  ArgumentBytes() = default;
  explicit ArgumentBytes(std::string_view borrowed) : view_(borrowed) {}
  // The copy's bytes live in one shared block, which stays in place when this object moves.
  explicit ArgumentBytes(store::Bytes copied) : copy_(std::move(copied)), view_(copy_.view()) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }

 private:
  store::Bytes copy_;
  std::string_view view_;
};

// str (its UTF-8 encoding), bytes, bytearray, or any other sequence of ints 0 to 255; else
// TypeError "expected str or bytes" (also for a str holding a lone surrogate).
Result<ArgumentBytes> extract_bytes_view(PyObject* object);
// The same, as a byte string the store can keep.
Result<store::Bytes> extract_bytes(PyObject* object);
// A str as it is; the byte-like inputs of extract_bytes decoded as UTF-8 with every maximal
// invalid subsequence replaced by U+FFFD.
Result<std::string> extract_text(PyObject* object);
// The host's float conversion; else the str forms "inf", "+inf", "-inf" and the decimal
// floating-point grammar; else ValueError "min/max must be a float or '-inf'/'+inf'".
Result<double> extract_score_bound(PyObject* object);

enum class ExpirationUnit { kSeconds, kMilliseconds };
// An unsigned 64-bit int in the unit, or the result of the object's total_seconds() in
// seconds whatever the unit; TypeError "expected int or timedelta for expiration", ValueError
// "expiration must be non-negative", and ValueError "expiration out of range" for a result
// that is infinite, NaN or 2^64 seconds or more.
Result<store::TimeToLive> extract_expiration(PyObject* object, ExpirationUnit unit);
// Hands every key and value of a dict through extract_bytes to take(key, value), in the
// dict's order; the first failure ends it. The dict must not change while it is read: a
// conversion that changes it is an internal fault.
template <class Take>
Result<void> read_bytes_items(PyObject* dict, Take take);
// The same, into a map: a later key with the same bytes replaces the earlier value.
Result<store::HashValue> extract_bytes_map(PyObject* dict);
// One key (str, bytes, bytearray, memoryview, or anything that is not a sequence), or one key
// per item of a list, tuple or collections.abc.Sequence.
Result<std::vector<store::Bytes>> extract_key_or_keys(PyObject* object);

// The items of a variadic parameter through extract_bytes, in order; the first failure ends it.
Result<std::vector<store::Bytes>> collect_bytes_args(std::span<PyObject* const> items);
// The same from position `start` on; empty when `start` lies at or past the end.
Result<std::vector<store::Bytes>> collect_bytes_args_from(std::span<PyObject* const> items,
                                                          std::size_t start);
// Every item as text; each must be a str.
Result<std::vector<std::string>> collect_text_args(std::span<PyObject* const> items);

template <class Take>
Result<void> read_bytes_items(PyObject* dict, Take take) {
  const Py_ssize_t size = PyDict_Size(dict);
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value)) {
    // Held while converting: a conversion may run Python code that drops them from the dict.
    platform::python::Ref held_key = platform::python::Ref::borrow(key);
    platform::python::Ref held_value = platform::python::Ref::borrow(value);
    Result<store::Bytes> field = extract_bytes(held_key.get());
    if (!field) return platform::python::fail(std::move(field.error()));
    Result<store::Bytes> content = extract_bytes(held_value.get());
    if (!content) return platform::python::fail(std::move(content.error()));
    if (PyDict_Size(dict) != size) {
      throw platform::python::InternalFault("dictionary changed size during iteration");
    }
    take(std::move(*field), std::move(*content));
  }
  return {};
}

}  // namespace halyard::lib
