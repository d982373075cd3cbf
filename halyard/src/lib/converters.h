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
// itself, whose bytes never change, or into a copy kept here for every other input. A mutable
// buffer (bytearray) is always copied, since Python code run by a later conversion
// (`__len__`, `__iter__`, `__index__`) may resize it and free the bytes a view would point at.
// Valid while the caller keeps the argument alive.
class ArgumentBytes {
 public:
  ArgumentBytes() = default;
  explicit ArgumentBytes(std::string_view borrowed) : view_(borrowed) {}
  // The copy's bytes live in one shared block, which stays in place when this object moves.
  explicit ArgumentBytes(store::Bytes copied) : copy_(std::move(copied)), view_(copy_.view()) {}

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  // The bytes as a byte string the store can keep: the copy itself when there is one.
  store::Bytes into_bytes() && { return copy_.empty() ? store::Bytes(view_) : std::move(copy_); }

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
// Hands every item of a dict to visit(key, value) in the dict's order, each held by a
// reference of its own while visit runs, since its conversions may run Python code that drops
// them from the dict. visit gives Result<void>; its first failure ends the walk. A dict that
// changes while it is read fails as the interpreter's own iteration does: RuntimeError
// "dictionary changed size during iteration", or "dictionary keys changed during iteration"
// when it yields more items than it held at the start.
template <class Visit>
Result<void> for_each_dict_item(PyObject* dict, Visit visit);
// Hands the items of a sequence to visit(item) by index, up to the length read at the start;
// a failing length or fetch ends it with that error, and so does visit's first failure. A
// sequence whose length changes while it is read fails with RuntimeError "sequence changed
// size during iteration".
template <class Visit>
Result<void> for_each_sequence_item(PyObject* sequence, Visit visit);
// True when a failure to read a sequence's items says the object is no sequence that can be
// read item by item: it ended before the length it reported (IndexError), or it cannot hand out
// its items (NotImplementedError, as a multi-dimensional memoryview does). The byte-sequence
// readers refuse such an object with their TypeError for what is not a sequence.
bool is_unreadable_sequence(const platform::python::PyError& failure);
// Hands every key and value of a dict through extract_bytes to take(key, value), in the
// dict's order; the first failure ends it, and a dict that changes meanwhile fails as
// for_each_dict_item says.
template <class Take>
Result<void> read_bytes_items(PyObject* dict, Take take);
// The same, into a map: a later key with the same bytes replaces the earlier value. The dict
// must not change while it is read: a change is an internal fault (throws InternalFault).
Result<store::HashValue> extract_bytes_map(PyObject* dict);
// One key (str, bytes, bytearray, memoryview, or anything that is not a sequence), or one key
// per item of a list, tuple or collections.abc.Sequence.
Result<std::vector<store::Bytes>> extract_key_or_keys(PyObject* object);

// The items of a variadic parameter through extract_bytes, in order; the first failure ends it.
Result<std::vector<store::Bytes>> collect_bytes_args(std::span<PyObject* const> items);
// The items of a variadic parameter through extract_bytes_view, in order; the first failure
// ends it. Valid while the caller keeps the items alive.
Result<std::vector<ArgumentBytes>> collect_bytes_views(std::span<PyObject* const> items);
// The same as collect_bytes_args from position `start` on; empty when `start` lies at or past the
// end.
Result<std::vector<store::Bytes>> collect_bytes_args_from(std::span<PyObject* const> items,
                                                          std::size_t start);
// Every item as text; each must be a str.
Result<std::vector<std::string>> collect_text_args(std::span<PyObject* const> items);

namespace detail {
inline constexpr char kDictSizeChanged[] = "dictionary changed size during iteration";
inline constexpr char kDictKeysChanged[] = "dictionary keys changed during iteration";
inline constexpr char kSequenceSizeChanged[] = "sequence changed size during iteration";
}  // namespace detail

template <class Visit>
Result<void> for_each_dict_item(PyObject* dict, Visit visit) {
  const Py_ssize_t size = PyDict_Size(dict);
  Py_ssize_t position = 0;
  Py_ssize_t seen = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value)) {
    if (++seen > size) return platform::python::fail_runtime_error(detail::kDictKeysChanged);
    platform::python::Ref held_key = platform::python::Ref::borrow(key);
    platform::python::Ref held_value = platform::python::Ref::borrow(value);
    Result<void> visited = visit(held_key.get(), held_value.get());
    if (!visited) return visited;
    if (PyDict_Size(dict) != size) {
      return platform::python::fail_runtime_error(detail::kDictSizeChanged);
    }
  }
  return {};
}

template <class Visit>
Result<void> for_each_sequence_item(PyObject* sequence, Visit visit) {
  const Py_ssize_t length = PySequence_Size(sequence);
  if (length < 0) return platform::python::fail_fetched();
  for (Py_ssize_t i = 0; i < length; ++i) {
    platform::python::Ref item = platform::python::Ref::steal(PySequence_GetItem(sequence, i));
    if (!item) return platform::python::fail_fetched();
    Result<void> visited = visit(item.get());
    if (!visited) return visited;
    const Py_ssize_t now = PySequence_Size(sequence);
    if (now < 0) return platform::python::fail_fetched();
    if (now != length) return platform::python::fail_runtime_error(detail::kSequenceSizeChanged);
  }
  return {};
}

template <class Take>
Result<void> read_bytes_items(PyObject* dict, Take take) {
  return for_each_dict_item(dict, [&](PyObject* key, PyObject* value) -> Result<void> {
    Result<store::Bytes> field = extract_bytes(key);
    if (!field) return platform::python::fail(std::move(field.error()));
    Result<store::Bytes> content = extract_bytes(value);
    if (!content) return platform::python::fail(std::move(content.error()));
    take(std::move(*field), std::move(*content));
    return {};
  });
}

}  // namespace halyard::lib
