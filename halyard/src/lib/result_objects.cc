/*
 * Builds Python objects from store values, with each step giving either an owned reference or the
 * interpreter's error. Containers are made first and then filled one item at a time; the first
 * failure returns at once, and the half-filled container is released with its Ref. A finished
 * value can then pass through the last helper, which makes it awaitable.
 */
#include "halyard/src/lib/result_objects.h"

namespace halyard::lib {

namespace py = platform::python;

// The argument must be a new reference, since steal takes it over without adding one; a borrowed
// pointer would be released once too often.
Result<Ref> checked(PyObject* made) {
  if (made == nullptr) return py::fail_fetched();
  return Ref::steal(made);
}

Result<Ref> bytes_object(std::string_view bytes) {
  return checked(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

Result<Ref> optional_bytes_object(const std::optional<store::Bytes>& bytes) {
  if (!bytes) return none_object();
  return bytes_object(bytes->view());
}

Result<Ref> bytes_list(const std::vector<store::Bytes>& items) {
  Result<Ref> list = checked(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Result<Ref> item = bytes_object(items[i].view());
    if (!item) return item;
    // PyList_SetItem takes over the reference, hence the release; keeping it in item as well would
    // drop it twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

Result<Ref> optional_bytes_list(const std::vector<std::optional<store::Bytes>>& items) {
  Result<Ref> list = checked(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A missing value becomes None and keeps its place, so "x" followed by nothing gives [b"x",
    // None].
    Result<Ref> item = optional_bytes_object(items[i]);
    if (!item) return item;
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

Result<Ref> bytes_set(const std::vector<store::Bytes>& members) {
  Result<Ref> set = checked(PySet_New(nullptr));
  if (!set) return set;
  for (const store::Bytes& member : members) {
    Result<Ref> item = bytes_object(member.view());
    if (!item) return item;
    // Unlike PyList_SetItem, PySet_Add adds its own reference, so item keeps and later drops the
    // one it holds.
    if (PySet_Add(set->get(), item->get()) != 0) return py::fail_fetched();
  }
  return set;
}

Result<Ref> bytes_dict(const store::HashFields& pairs) {
  Result<Ref> dict = checked(PyDict_New());
  if (!dict) return dict;
  for (const auto& [field, value] : pairs) {
    Result<Ref> key = bytes_object(field.view());
    if (!key) return key;
    Result<Ref> content = bytes_object(value.view());
    if (!content) return content;
    // The dict also takes its own references. If a field came twice, the later value would win.
    if (PyDict_SetItem(dict->get(), key->get(), content->get()) != 0) return py::fail_fetched();
  }
  return dict;
}

Result<Ref> int_object(std::int64_t value) { return checked(PyLong_FromLongLong(value)); }

// The unsigned conversion keeps counts above the signed 64-bit maximum positive.
Result<Ref> count_object(std::uint64_t value) {
  return checked(PyLong_FromUnsignedLongLong(value));
}

Result<Ref> bool_object(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Result<Ref> none_object() { return Ref::borrow(Py_None); }

// A failure is passed on bare, so the error comes from the call itself and not from a later await.
Result<Ref> resolved(Result<Ref> value) {
  if (!value) return value;
  return new_resolved_future(std::move(*value));
}

}  // namespace halyard::lib
