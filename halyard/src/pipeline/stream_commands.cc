/*
 * Carries out the pipeline's stream commands. Ids arrive as Python values and are turned into
 * StreamId before the store sees them, with "*", "-" and "+" treated as special words rather than
 * parsed. xadd and xtrim share trim_options, while xrange and xread share count_option. As all
 * conversions come before the store call, a malformed id or option fails the command without
 * changing the stream.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/stream_methods.h"
#include "halyard/src/lib/stream_values.h"
#include "halyard/src/pipeline/commands.h"
#include "halyard/src/pipeline/stream_options.h"

namespace halyard::pipeline {

namespace py = platform::python;

using store::StreamId;

namespace {

// "maxlen" (a size) and "minid" (a str, then parsed), both lenient.
Result<store::StreamTrim> trim_options(const EntryArguments& entry) {
  Result<std::optional<std::size_t>> maxlen = lenient_option(entry, Option::kMaxlen, py::to_usize);
  if (!maxlen) return py::fail(std::move(maxlen.error()));
  Result<std::optional<std::string>> minid = lenient_option(entry, Option::kMinid, str_text);
  if (!minid) return py::fail(std::move(minid.error()));
  // Both limits start unset and are filled independently, so a trim may carry neither, one or
  // both.
  store::StreamTrim trim;
  if (*maxlen) trim.maxlen = **maxlen;
  if (*minid) {
    // Leniency ends with the option's type: a minid that was read as a str but does not parse is
    // an error, not an absent limit.
    Result<StreamId> parsed = lib::parse_id(**minid, lib::kBadMinid);
    if (!parsed) return py::fail(std::move(parsed.error()));
    trim.minid = *parsed;
  }
  return trim;
}

}  // namespace

Result<Ref> xadd_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(2); !held) return py::fail(std::move(held.error()));
  PyObject* fields = entry[1];
  // Checked ahead of the key, so a fields argument of the wrong type is the first thing reported.
  if (!PyDict_Check(fields)) return py::fail(downcast_error(fields, "PyDict"));
  Result<lib::ArgumentBytes> name = lib::extract_bytes_view(entry[0]);
  if (!name) return py::fail(std::move(name.error()));
  Result<store::HashValue> map = lib::extract_bytes_map(fields);
  if (!map) return py::fail(std::move(map.error()));
  Result<std::string> id = strict_option(entry, Option::kId, std::string("*"), str_text);
  if (!id) return py::fail(std::move(id.error()));
  std::optional<StreamId> explicit_id;
  // "*", which is also the default, leaves explicit_id empty and so leaves the choice of id to the
  // store. Any other text, such as "5-1", has to parse.
  if (*id != "*") {
    Result<StreamId> parsed = lib::parse_id(*id, lib::kBadIdFormat);
    if (!parsed) return py::fail(std::move(parsed.error()));
    explicit_id = *parsed;
  }
  Result<store::StreamTrim> trim = trim_options(entry);
  if (!trim) return py::fail(std::move(trim.error()));
  // The field map is moved into the store and must not be used afterwards.
  return reply(store.xadd(*name, std::move(*map), explicit_id, *trim), lib::stream_id_object);
}

Result<Ref> xdel_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  // The ids are converted as one batch before xdel runs, so a single bad id means that none of the
  // entries is deleted.
  Result<std::vector<StreamId>> ids =
      lib::collect_ids(entry.items_from(1), lib::kBadIdFormat, id_text);
  if (!ids) return py::fail(std::move(ids.error()));
  return reply(store.xdel(*name, *ids), lib::count_object);
}

Result<Ref> xtrim_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  Result<store::StreamTrim> trim = trim_options(entry);
  if (!trim) return py::fail(std::move(trim.error()));
  return reply(store.xtrim(*name, *trim), lib::count_object);
}

Result<Ref> xrange_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  // The defaults "-" and "+" together cover the whole stream. Only the types are checked at this
  // point.
  Result<std::string> min = strict_option(entry, Option::kMin, std::string("-"), str_text);
  if (!min) return py::fail(std::move(min.error()));
  Result<std::string> max = strict_option(entry, Option::kMax, std::string("+"), str_text);
  if (!max) return py::fail(std::move(max.error()));
  Result<std::optional<std::uint64_t>> count = count_option(entry);
  if (!count) return py::fail(std::move(count.error()));
  // The ids are parsed after count has been read, so a failing count is reported before a
  // malformed min or max.
  Result<IdRange> range = id_range(*min, *max);
  if (!range) return py::fail(std::move(range.error()));
  return reply(store.xrange(*name, range->start, range->end, *count), lib::stream_entries_to_py);
}

Result<Ref> xread_command(store::Store& store, const EntryArguments& entry) {
  Result<PyObject*> streams = dict_item(entry, 0);
  if (!streams) return py::fail(std::move(streams.error()));
  Result<std::optional<std::uint64_t>> count = count_option(entry);
  if (!count) return py::fail(std::move(count.error()));
  // The keys and ids live in request, which has to stay in scope until the store call is done.
  Result<lib::XreadRequest> request = lib::xread_request(store, *streams, id_text);
  if (!request) return py::fail(std::move(request.error()));
  return reply(store.xread(request->keys, request->ids, *count),
               [](store::StreamReadResult& result) {
                 // The result arrives as a non-const reference so that its entries can be moved
                 // out instead of copied.
                 return lib::finish_blocking_xread(std::move(result));
               });
}

}  // namespace halyard::pipeline
