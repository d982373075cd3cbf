/*
 * Gives command handlers checked access to an entry's positional items and keyword options, and
 * turns a missing item, a wrong type or a raising lookup into a failure value. Item readers go
 * through EntryArguments::item, which checks the bounds; option readers reach look_up only when
 * the keyword dict had items at construction. The interned option keys are the one state shared
 * between entries, and the interpreter lock guards them.
 */
#include "halyard/src/pipeline/entry_arguments.h"

#include <array>

#include "platform/python/binder.h"

namespace halyard::pipeline {

namespace py = platform::python;

namespace {

// Expanded from the same list as Option, so an enumerator's value is its keyword's index: kPx is 1
// and kOptionNames[1] is "px".
constexpr std::array kOptionNames = {
#define HALYARD_OPTION_KEYWORD(enumerator, keyword) keyword,
    HALYARD_PIPELINE_OPTIONS(HALYARD_OPTION_KEYWORD)
#undef HALYARD_OPTION_KEYWORD
};

// The names as interned str objects, made on first use and kept for the process: a lookup then
// costs no allocation.
PyObject* option_key(Option name) {
  static std::array<PyObject*, kOptionNames.size()> keys{};
  PyObject*& key = keys[static_cast<std::size_t>(name)];
  // A failed interning leaves the slot null with an exception pending, so the next call tries
  // again.
  if (key == nullptr)
    key = PyUnicode_InternFromString(kOptionNames[static_cast<std::size_t>(name)]);
  return key;
}

}  // namespace

// `options` must be a dict. Its size is read once, so a dict that is empty here counts as having
// no options even if it is filled later.
EntryArguments::EntryArguments(std::span<PyObject* const> items, PyObject* options)
    : items_(items), options_(options), has_options_(PyDict_Size(options) > 0) {}

Result<PyObject*> EntryArguments::item(std::size_t i) const {
  Result<void> held = require(i + 1);
  if (!held) return py::fail(std::move(held.error()));
  return items_[i];
}

// Shared by require and the batch's shape check, so that both report a short tuple alike.
py::Failure tuple_index_error() {
  return py::fail(py::PyError::lazy(PyExc_IndexError, "tuple index out of range"));
}

std::span<PyObject* const> EntryArguments::items_from(std::size_t i) const {
  // subspan is undefined for an offset beyond the size, so that case has to be settled first.
  if (i >= items_.size()) return {};
  return items_.subspan(i);
}

Result<Ref> EntryArguments::look_up(Option name) const {
  PyObject* key = option_key(name);
  if (key == nullptr) return py::fail_fetched();
  PyObject* value = PyDict_GetItemWithError(options_, key);
  // A null result means either an absent key or a lookup that raised; only the pending exception
  // tells them apart.
  if (value == nullptr && PyErr_Occurred() != nullptr) return py::fail_fetched();
  return Ref::borrow(value);
}

Result<std::string_view> str_item(const EntryArguments& entry, std::size_t i) {
  Result<PyObject*> str = item_as(entry, i, py::expect_str);
  if (!str) return py::fail(std::move(str.error()));
  return py::utf8_view(*str);
}

Result<PyObject*> dict_item(const EntryArguments& entry, std::size_t i) {
  Result<PyObject*> item = entry.item(i);
  if (!item) return item;
  if (!PyDict_Check(*item)) return py::fail(downcast_error(*item, "PyDict"));
  return item;
}

// Reads strictly in item order, so a second item that is no int is reported before a missing third
// one.
Result<KeyAndRange> key_and_range(const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  Result<std::int64_t> start = i64_item(entry, 1);
  if (!start) return py::fail(std::move(start.error()));
  Result<std::int64_t> end = i64_item(entry, 2);
  if (!end) return py::fail(std::move(end.error()));
  return KeyAndRange{std::move(*name), *start, *end};
}

Result<std::string> str_text(PyObject* value) {
  Result<PyObject*> str = py::expect_str(value);
  if (!str) return py::fail(std::move(str.error()));
  Result<std::string_view> text = py::utf8_view(*str);
  if (!text) return py::fail(std::move(text.error()));
  // Copied because the view points into the str, which the caller may not keep alive.
  return std::string(*text);
}

Result<std::string> id_text(PyObject* value) { return lib::extract_text(value); }

py::PyError downcast_error(PyObject* value, std::string_view target) {
  return py::PyError::lazy(
      PyExc_TypeError, "'" + py::qualified_type_name(reinterpret_cast<PyObject*>(Py_TYPE(value))) +
                           "' object cannot be converted to '" + std::string(target) + "'");
}

}  // namespace halyard::pipeline
