// The arguments of one pipeline entry as its command's handler reads them: positional items by
// index from the entry's argument tuple, option keywords by their exact str names from its keyword
// dict, and the four rules by which an option is read. Every failure is a value (the entry's
// exception); nothing here leaves an exception pending.
//
// Threading: needs the interpreter lock. The items are borrowed from the entry's tuple, which
// the batch keeps alive and which no Python code can change; option values are taken as new
// references, since a conversion may run Python code that changes the dict.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "halyard/src/lib/converters.h"
#include "platform/python/binder.h"
#include "platform/python/error.h"
#include "platform/python/ref.h"

namespace halyard::pipeline {

using platform::python::Ref;
using platform::python::Result;

// Every option keyword that a command reads, as {enumerator, keyword}: the one list that makes
// both Option and the keyword table in entry_arguments.cc.
#define HALYARD_PIPELINE_OPTIONS(X) \
  X(kEx, "ex")                      \
  X(kPx, "px")                      \
  X(kNx, "nx")                      \
  X(kXx, "xx")                      \
  X(kKey, "key")                    \
  X(kValue, "value")                \
  X(kMapping, "mapping")            \
  X(kAmount, "amount")              \
  X(kGt, "gt")                      \
  X(kLt, "lt")                      \
  X(kCh, "ch")                      \
  X(kWithscores, "withscores")      \
  X(kCount, "count")                \
  X(kSrc, "src")                    \
  X(kDest, "dest")                  \
  X(kId, "id")                      \
  X(kMaxlen, "maxlen")              \
  X(kMinid, "minid")                \
  X(kMkstream, "mkstream")          \
  X(kStartId, "start_id")           \
  X(kIdle, "idle")                  \
  X(kTime, "time")                  \
  X(kRetrycount, "retrycount")      \
  X(kForce, "force")                \
  X(kJustid, "justid")              \
  X(kConsumername, "consumername")  \
  X(kMin, "min")                    \
  X(kMax, "max")

enum class Option : std::uint8_t {
#define HALYARD_OPTION_ENUMERATOR(enumerator, keyword) enumerator,
  HALYARD_PIPELINE_OPTIONS(HALYARD_OPTION_ENUMERATOR)
#undef HALYARD_OPTION_ENUMERATOR
};

// IndexError "tuple index out of range", the interpreter's text for a tuple index past the end.
platform::python::Failure tuple_index_error();

// The entry's positional items and keyword dict (the entry's name is the dispatcher's).
class EntryArguments {
 public:
  // `items` are the argument tuple's items; `options` is the keyword dict.
  EntryArguments(std::span<PyObject* const> items, PyObject* options);

  // Item i, or IndexError "tuple index out of range".
  Result<PyObject*> item(std::size_t i) const;
  // The IndexError of item(count - 1) when there are fewer than `count` items: what fetching
  // items 0 to count - 1 in order gives.
  Result<void> require(std::size_t count) const {
    if (count <= items_.size()) return {};
    return tuple_index_error();
  }
  // Item i; REQUIRES: require(i + 1) succeeded.
  PyObject* operator[](std::size_t i) const { return items_[i]; }
  // The items from i to the end; none when i lies at or past the end.
  std::span<PyObject* const> items_from(std::size_t i) const;
  // The option's value, an empty Ref when the dict has no such key; a lookup that raises (a key
  // whose comparison raises) is the failure.
  Result<Ref> option(Option name) const {
    if (!has_options_) return Ref();
    return look_up(name);
  }
  // Whether the keyword dict has any item: without, every option is absent, which the readers
  // below settle before any lookup.
  bool has_options() const { return has_options_; }

 private:
  Result<Ref> look_up(Option name) const;

  std::span<PyObject* const> items_;
  PyObject* options_;
  bool has_options_;
};

// ---- Items ----

// Item i through `convert`; a missing item is the IndexError.
template <class Convert>
auto item_as(const EntryArguments& entry, std::size_t i, Convert convert)
    -> decltype(convert(nullptr)) {
  Result<PyObject*> item = entry.item(i);
  if (!item) return platform::python::fail(std::move(item.error()));
  return convert(*item);
}

// Item i through extract_bytes_view.
inline Result<lib::ArgumentBytes> bytes_item(const EntryArguments& entry, std::size_t i) {
  return item_as(entry, i, lib::extract_bytes_view);
}
// Item i as a signed 64-bit int (an int or an object with __index__).
inline Result<std::int64_t> i64_item(const EntryArguments& entry, std::size_t i) {
  return item_as(entry, i, platform::python::to_i64);
}
// Item i as an unsigned 64-bit int.
inline Result<std::uint64_t> u64_item(const EntryArguments& entry, std::size_t i) {
  return item_as(entry, i, platform::python::to_u64);
}
// Item i as the UTF-8 text of a str; another type is TypeError "'{}' object is not an instance
// of 'str'". The text lives as long as the str.
Result<std::string_view> str_item(const EntryArguments& entry, std::size_t i);
// Item i, which must be a dict (or subclass), else TypeError "'{}' object cannot be converted
// to 'PyDict'".
Result<PyObject*> dict_item(const EntryArguments& entry, std::size_t i);

// The key at item 0 and the signed ints at items 1 and 2 (a rank or index range).
struct KeyAndRange {
  lib::ArgumentBytes key;
  std::int64_t start = 0;
  std::int64_t end = 0;
};
Result<KeyAndRange> key_and_range(const EntryArguments& entry);

// ---- Value conversions of options and items ----

// The UTF-8 text of a str (a new copy); another type is the type-mismatch TypeError.
Result<std::string> str_text(PyObject* value);
// A stream id's text: a str unchanged, bytes-like values decoded as UTF-8 with every invalid
// sequence replaced; anything else TypeError "expected str or bytes".
Result<std::string> id_text(PyObject* value);
// TypeError "'{}' object cannot be converted to '{}'", the value's type and `target`.
platform::python::PyError downcast_error(PyObject* value, std::string_view target);

// ---- Option readers ----
//
// optional_option: absent or None give none; any other value is converted, and its failure is
//   the entry's.
// strict_option: absent gives `fallback`; any other value, None included, is converted.
// flag_option: absent gives false; True and False (and numpy's bool scalar) are taken, any
//   other value, None included, is the type-mismatch TypeError naming bool.
// lenient_option: absent, None and a value that does not convert give none.

inline Result<bool> flag_option(const EntryArguments& entry, Option name);
// The optional_option rule for a value that the command converts later: a new reference to it,
// empty when it is absent or None.
inline Result<Ref> optional_value(const EntryArguments& entry, Option name);

namespace detail {

template <class Convert>
using OptionValue = typename decltype(std::declval<Convert>()(nullptr))::value_type;

// An option that absence and None leave out; a failed conversion is the entry's unless
// `lenient`, when it counts as absence.
template <class Convert>
Result<std::optional<OptionValue<Convert>>> present_option(const EntryArguments& entry, Option name,
                                                           Convert convert, bool lenient) {
  if (!entry.has_options()) return std::nullopt;
  Result<Ref> given = entry.option(name);
  if (!given) return platform::python::fail(std::move(given.error()));
  if (!*given || given->get() == Py_None) return std::nullopt;
  auto converted = convert(given->get());
  if (converted) return std::move(*converted);
  if (lenient) return std::nullopt;
  return platform::python::fail(std::move(converted.error()));
}

}  // namespace detail

template <class Convert>
auto optional_option(const EntryArguments& entry, Option name, Convert convert)
    -> Result<std::optional<detail::OptionValue<Convert>>> {
  return detail::present_option(entry, name, convert, false);
}

template <class T, class Convert>
Result<T> strict_option(const EntryArguments& entry, Option name, T fallback, Convert convert) {
  if (!entry.has_options()) return fallback;
  Result<Ref> given = entry.option(name);
  if (!given) return platform::python::fail(std::move(given.error()));
  if (!*given) return fallback;
  auto converted = convert(given->get());
  if (!converted) return platform::python::fail(std::move(converted.error()));
  return T(std::move(*converted));
}

template <class Convert>
auto lenient_option(const EntryArguments& entry, Option name, Convert convert)
    -> Result<std::optional<detail::OptionValue<Convert>>> {
  return detail::present_option(entry, name, convert, true);
}

inline Result<bool> flag_option(const EntryArguments& entry, Option name) {
  return strict_option(entry, name, false, platform::python::to_bool);
}

inline Result<Ref> optional_value(const EntryArguments& entry, Option name) {
  if (!entry.has_options()) return Ref();
  Result<Ref> given = entry.option(name);
  if (given && given->get() == Py_None) return Ref();
  return given;
}

}  // namespace halyard::pipeline
