/*
 * Turns Python arguments into the typed values the stream commands work with, and store results
 * back into Python objects. Inbound, an argument is type-checked and copied out as a number, flag
 * or text; id texts are parsed in a separate later step, so a wrong type and a malformed id fail
 * at different points. Outbound, containers are built from the inside out: field dict, entry
 * tuple, entry list, then one name-and-entries pair per stream. Nothing is kept between calls, and
 * a failure at any step returns at once, with the Ref holders releasing whatever was half built.
 */
#include "halyard/src/lib/stream_values.h"

#include "halyard/src/lib/result_objects.h"
#include "halyard/src/store/utf8.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

// Copies the viewed characters into an own string, so the result does not depend on the str object
// staying alive.
Result<std::string> str_text(PyObject* object) {
  Result<std::string_view> view = py::utf8_view(object);
  if (!view) return py::fail(std::move(view.error()));
  return std::string(*view);
}

// The bytes of a sequence of ints, each 0 to 255.
Result<std::string> int_sequence_bytes(PyObject* sequence) {
  Ref iterator = Ref::steal(PyObject_GetIter(sequence));
  if (!iterator) return py::fail_fetched();
  std::string bytes;
  // PyIter_Next gives null both at the end and when the iterator raised, so the loop alone cannot
  // tell them apart; the check after it does.
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    const long value = PyLong_AsLong(item.get());
    // -1 is also PyLong_AsLong's error mark, so the pending error decides. A genuine -1 goes on to
    // the range check, while an int too large for a long leaves here with Python's own
    // OverflowError.
    if (value == -1 && PyErr_Occurred() != nullptr) return py::fail_fetched();
    if (value < 0 || value > 255) {
      return py::fail(py::PyError::lazy(PyExc_OverflowError, "byte must be in range(0, 256)"));
    }
    bytes.push_back(static_cast<char>(value));
  }
  if (PyErr_Occurred() != nullptr) return py::fail_fetched();
  return bytes;
}

}  // namespace

Result<std::optional<std::uint64_t>> optional_number(const BoundArguments& args, std::size_t i,
                                                     std::string_view name) {
  PyObject* value = args.present(i);
  if (value == nullptr) return std::nullopt;
  Result<std::uint64_t> number = py::typed_argument(name, value, py::to_u64);
  if (!number) return py::fail(std::move(number.error()));
  return *number;
}

Result<bool> flag(const BoundArguments& args, std::size_t i, std::string_view name, bool absent) {
  PyObject* value = args.given(i);
  // Unlike present, given does not filter out None, so an explicit None reaches the bool
  // conversion instead of taking the default.
  if (value == nullptr) return absent;
  return py::typed_argument(name, value, py::to_bool);
}

Result<std::string> text(const BoundArguments& args, std::size_t i, std::string_view name,
                         std::string_view absent) {
  PyObject* value = args.given(i);
  if (value == nullptr) return std::string(absent);
  Result<PyObject*> str = py::typed_argument(name, value, py::expect_str);
  if (!str) return py::fail(std::move(str.error()));
  return str_text(*str);
}

Result<std::optional<std::string>> optional_text(const BoundArguments& args, std::size_t i,
                                                 std::string_view name) {
  if (args.present(i) == nullptr) return std::nullopt;
  // None and absence were handled above, so the empty default is never what comes back; an empty
  // text here is one the caller passed.
  return text(args, i, name, "");
}

Result<PyObject*> dict(const BoundArguments& args, std::size_t i, std::string_view name) {
  return py::typed_argument(name, args.given(i), py::expect_dict);
}

// Converts in signature order, so with several bad arguments the error names the first of them.
// The dict is handed on as a plain pointer without a new reference, so the parameters must not be
// used after the arguments are gone.
Result<StreamReadParameters> stream_read_parameters(const BoundArguments& args, std::size_t first) {
  Result<PyObject*> streams = dict(args, first, "streams");
  if (!streams) return py::fail(std::move(streams.error()));
  Result<std::optional<std::uint64_t>> count = optional_number(args, first + 1, "count");
  if (!count) return py::fail(std::move(count.error()));
  Result<std::optional<std::uint64_t>> block = optional_number(args, first + 2, "block");
  if (!block) return py::fail(std::move(block.error()));
  return StreamReadParameters{*streams, *count, *block};
}

Result<TrimParameters> trim_parameters(const BoundArguments& args, std::size_t first) {
  Result<std::optional<std::uint64_t>> maxlen = optional_number(args, first, "maxlen");
  if (!maxlen) return py::fail(std::move(maxlen.error()));
  Result<std::optional<std::string>> minid = optional_text(args, first + 1, "minid");
  if (!minid) return py::fail(std::move(minid.error()));
  return TrimParameters{*maxlen, std::move(*minid)};
}

Result<std::string> extract_id_text(PyObject* object) {
  // Has to come before the sequence test: a str is a sequence too, but its items are strs, which
  // the int reader would reject.
  if (PyUnicode_Check(object)) return str_text(object);
  if (PyBytes_Check(object)) {
    return store::decode_utf8_lossy(
        std::string_view(PyBytes_AsString(object), static_cast<std::size_t>(PyBytes_Size(object))));
  }
  if (PyByteArray_Check(object)) {
    return store::decode_utf8_lossy(std::string_view(
        PyByteArray_AsString(object), static_cast<std::size_t>(PyByteArray_Size(object))));
  }
  if (!PySequence_Check(object)) return py::fail(py::type_mismatch(object, "Sequence"));
  Result<std::string> bytes = int_sequence_bytes(object);
  if (!bytes) {
    // PySequence_Check only looks at the type, so reading can still fail. Errors this test picks
    // out become the same TypeError as for a non-sequence; others keep their own type and text.
    if (is_unreadable_sequence(bytes.error()))
      return py::fail(py::type_mismatch(object, "Sequence"));
    return bytes;
  }
  return store::decode_utf8_lossy(*bytes);
}

Result<store::StreamId> parse_id(const std::string& text, const char* bad_prefix) {
  if (std::optional<store::StreamId> id = store::parse_stream_id(text)) return *id;
  return py::fail_value_error(bad_prefix + text);
}

Result<store::StreamId> parse_zero_or_id(const std::string& text, const char* bad_prefix) {
  // Only these two exact spellings take the shortcut; a text such as "00" is left to the parser.
  if (text == "0" || text == "0-0") return store::StreamId{};
  return parse_id(text, bad_prefix);
}

// The two bounds are independent: either, both or neither may be set, and an unset one stays empty
// in the result.
Result<store::StreamTrim> trim_bounds(const TrimParameters& parameters) {
  store::StreamTrim trim{parameters.maxlen, std::nullopt};
  if (parameters.minid) {
    Result<store::StreamId> minid = parse_id(*parameters.minid, kBadMinid);
    if (!minid) return py::fail(std::move(minid.error()));
    trim.minid = *minid;
  }
  return trim;
}

// Keeps order and duplicates, so the result lines up with the items one to one; no items give an
// empty vector. If the second of three items fails, the third is never read and no partial list is
// returned.
Result<std::vector<store::StreamId>> collect_ids(std::span<PyObject* const> items,
                                                 const char* bad_prefix, IdTextReader read_id) {
  std::vector<store::StreamId> ids;
  ids.reserve(items.size());
  for (PyObject* item : items) {
    Result<std::string> text = read_id(item);
    if (!text) return py::fail(std::move(text.error()));
    Result<store::StreamId> id = parse_id(*text, bad_prefix);
    if (!id) return py::fail(std::move(id.error()));
    ids.push_back(*id);
  }
  return ids;
}

Result<Ref> dict_of(std::span<DictItem> items, DictKeys keys) {
  Result<Ref> made = checked(PyDict_New());
  if (!made) return made;
  for (auto& [name, value] : items) {
    // The values were computed before the call, so a failure may sit at any position; its error is
    // moved out of the caller's item and the dict built so far is dropped.
    if (!value) return std::move(value);
    Result<Ref> key = keys == DictKeys::kBytes
                          ? bytes_object(name)
                          : checked(PyUnicode_FromStringAndSize(
                                name.data(), static_cast<Py_ssize_t>(name.size())));
    if (!key) return key;
    // PyDict_SetItem takes its own references, so key and value stay owned by their holders. A
    // repeated name keeps its first place in the dict but ends with the last value.
    if (PyDict_SetItem(made->get(), key->get(), value->get()) != 0) return py::fail_fetched();
  }
  return made;
}

Result<Ref> stream_id_object(store::StreamId id) { return bytes_object(id.to_text()); }

Result<Ref> stream_entry_to_py(const store::StreamEntry& entry) {
  Result<Ref> id = stream_id_object(entry.id);
  if (!id) return id;
  Result<Ref> fields = checked(PyDict_New());
  if (!fields) return fields;
  for (const auto& [field, value] : entry.fields) {
    Result<Ref> key = bytes_object(field.view());
    if (!key) return key;
    Result<Ref> content = bytes_object(value.view());
    if (!content) return content;
    if (PyDict_SetItem(fields->get(), key->get(), content->get()) != 0) return py::fail_fetched();
  }
  // PyTuple_Pack adds its own references, so both holders may still release theirs on return.
  return checked(PyTuple_Pack(2, id->get(), fields->get()));
}

Result<Ref> stream_entries_to_py(const std::vector<store::StreamEntry>& entries) {
  Result<Ref> list = checked(PyList_New(0));
  if (!list) return list;
  for (const store::StreamEntry& entry : entries) {
    Result<Ref> item = stream_entry_to_py(entry);
    if (!item) return item;
    if (PyList_Append(list->get(), item->get()) != 0) return py::fail_fetched();
  }
  return list;
}

Result<Ref> xread_result_to_py(const store::StreamReadResult& result) {
  Result<Ref> list = checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [name, entries] : result) {
    Result<Ref> key = bytes_object(name.view());
    if (!key) return key;
    Result<Ref> read = stream_entries_to_py(entries);
    if (!read) return read;
    Result<Ref> pair = checked(PyList_New(2));
    if (!pair) return pair;
    // PyList_SetItem takes over the reference it is given, hence release() here; with get() the
    // holder would drop the same reference a second time. The append below adds its own, so there
    // the pair keeps its holder.
    PyList_SetItem(pair->get(), 0, key->release());
    PyList_SetItem(pair->get(), 1, read->release());
    if (PyList_Append(list->get(), pair->get()) != 0) return py::fail_fetched();
  }
  return list;
}

Result<Ref> xreadgroup_result_to_py(store::StreamReadResult result) {
  return xread_result_to_py(result);
}

Result<Ref> finish_blocking_xread(store::StreamReadResult result) {
  // Empty means no stream in the result at all; a stream listed with zero entries would still be
  // converted to a list.
  if (result.empty()) return none_object();
  return xread_result_to_py(result);
}

Result<Ref> finish_blocking_xreadgroup(store::StreamReadResult result) {
  // Has no check for an empty result, so a read that found nothing falls through the loop and
  // comes out as an empty list rather than None.
  return xreadgroup_result_to_py(std::move(result));
}

}  // namespace halyard::lib
