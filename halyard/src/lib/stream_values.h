// Stream values across the Python boundary: the typed parameters of the stream methods, id
// arguments read as text and parsed, and stream entries and read results as Python objects.
//
// Threading: needs the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/store/stream.h"
#include "platform/python/binder.h"
#include "platform/python/error.h"
#include "platform/python/types.h"

namespace halyard::lib {

using platform::python::BoundArguments;
using platform::python::Ref;
using platform::python::Result;

// ---- Typed parameters (their failures name the parameter) ----

// Parameter i as an unsigned number; none when it is absent or None.
Result<std::optional<std::uint64_t>> optional_number(const BoundArguments& args, std::size_t i,
                                                     std::string_view name);
// Parameter i as a bool; `absent` when not given (None is refused).
Result<bool> flag(const BoundArguments& args, std::size_t i, std::string_view name, bool absent);
// Parameter i as the text of a str; `absent` when not given (None is refused).
Result<std::string> text(const BoundArguments& args, std::size_t i, std::string_view name,
                         std::string_view absent);
// Parameter i as the text of a str; none when it is absent or None.
Result<std::optional<std::string>> optional_text(const BoundArguments& args, std::size_t i,
                                                 std::string_view name);
// Parameter i, which must be a dict (or an instance of a dict subclass).
Result<PyObject*> dict(const BoundArguments& args, std::size_t i, std::string_view name);

// The parameters streams, count and block that xread and xreadgroup share, from position
// `first` on.
struct StreamReadParameters {
  PyObject* streams = nullptr;
  std::optional<std::uint64_t> count;
  std::optional<std::uint64_t> block_ms;
};
Result<StreamReadParameters> stream_read_parameters(const BoundArguments& args, std::size_t first);

// The parameters maxlen and minid that xadd and xtrim share, at positions `first` and
// `first + 1`: maxlen an optional count, minid None or a str whose text is parsed later.
struct TrimParameters {
  std::optional<std::uint64_t> maxlen;
  std::optional<std::string> minid;
};
Result<TrimParameters> trim_parameters(const BoundArguments& args, std::size_t first);

// ---- Ids ----

// The prefixes of the ValueError for an id text that does not parse.
inline constexpr char kBadIdFormat[] = "Invalid stream ID format: ";
inline constexpr char kBadMinid[] = "Invalid stream ID for minid: ";
inline constexpr char kBadId[] = "Invalid stream ID: ";

// A str as it is; bytes, bytearray or another sequence of ints 0 to 255 decoded as UTF-8 with
// every invalid sequence replaced; anything else TypeError "'{}' object is not an instance of
// 'Sequence'", and an item outside 0 to 255 OverflowError.
Result<std::string> extract_id_text(PyObject* object);
// parse_stream_id, or ValueError of the prefix and the text.
Result<store::StreamId> parse_id(const std::string& text, const char* bad_prefix);
// "0" and "0-0" as 0-0, other text through parse_id.
Result<store::StreamId> parse_zero_or_id(const std::string& text, const char* bad_prefix);
// The store's trim bounds; a minid that does not parse raises ValueError "Invalid stream ID
// for minid: " and the text.
Result<store::StreamTrim> trim_bounds(const TrimParameters& parameters);
// Reads an id argument as text (extract_id_text, or another reader with its own texts).
using IdTextReader = Result<std::string> (*)(PyObject*);
// Every item through read_id and parse_id, each parsed before the next is read; the first
// failure ends it.
Result<std::vector<store::StreamId>> collect_ids(std::span<PyObject* const> items,
                                                 const char* bad_prefix,
                                                 IdTextReader read_id = extract_id_text);

// Hands each item of a streams dict to take(key bytes, id text), in the dict's order: the key
// through extract_bytes, the value through read_id. The first failure, of a conversion or of
// take, ends it; a dict that changes meanwhile fails as for_each_dict_item says.
template <class Take>
Result<void> read_stream_items(PyObject* streams, Take take,
                               IdTextReader read_id = extract_id_text);

// ---- Results ----

// A new dict of the items in order, their keys as str or as bytes; the first failed value
// ends it.
using DictItem = std::pair<std::string_view, Result<Ref>>;
enum class DictKeys { kText, kBytes };
Result<Ref> dict_of(std::span<DictItem> items, DictKeys keys = DictKeys::kText);

// bytes of "ms-seq".
Result<Ref> stream_id_object(store::StreamId id);
// (id bytes, dict of field bytes to value bytes), the dict in the field map's order.
Result<Ref> stream_entry_to_py(const store::StreamEntry& entry);
// A list of entry tuples, in order.
Result<Ref> stream_entries_to_py(const std::vector<store::StreamEntry>& entries);
// A list of [name bytes, entry list], one per stream, in order; [] for an empty result.
Result<Ref> xread_result_to_py(const store::StreamReadResult& result);
Result<Ref> xreadgroup_result_to_py(store::StreamReadResult result);
// The awaited value of a read: the converted list, or None (xread) or [] (xreadgroup) when the
// read found nothing.
Result<Ref> finish_blocking_xread(store::StreamReadResult result);
Result<Ref> finish_blocking_xreadgroup(store::StreamReadResult result);

template <class Take>
Result<void> read_stream_items(PyObject* streams, Take take, IdTextReader read_id) {
  return for_each_dict_item(streams, [&](PyObject* key, PyObject* value) -> Result<void> {
    Result<store::Bytes> name = extract_bytes(key);
    if (!name) return platform::python::fail(std::move(name.error()));
    Result<std::string> text = read_id(value);
    if (!text) return platform::python::fail(std::move(text.error()));
    return take(std::move(*name), std::move(*text));
  });
}

}  // namespace halyard::lib
