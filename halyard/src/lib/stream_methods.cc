/*
 * Runs the stream calls: convert checks options and keeps IDs as text, then run parses the IDs,
 * builds the trim bounds and calls the store. Replies are mostly built through resolved_reply; a
 * blocking read instead spawns a task and returns a future for it. Special ID texts are resolved
 * here, before the store call: "*" on adding, "$" on reading, "-" and "+" on ranges. A malformed
 * ID fails the call before the store changes anything.
 */
#include "halyard/src/lib/stream_methods.h"

#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/stream_values.h"
#include "halyard/src/lib/stream_waits.h"
#include "halyard/src/store/utf8.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

using store::StreamId;

// The two radix-tree figures are computed from the entry count, not measured: a stream of 3
// entries reports 3 keys and 4 nodes, an empty one 0 and 1. A missing first or last entry becomes
// None.
Result<Ref> info_dict(const store::StreamInfo& info) {
  auto optional_entry = [](const std::optional<store::StreamEntry>& entry) {
    return entry ? stream_entry_to_py(*entry) : none_object();
  };
  DictItem items[] = {
      {"length", count_object(info.length)},
      {"radix-tree-keys", count_object(info.length)},
      {"radix-tree-nodes", count_object(info.length + 1)},
      {"last-generated-id", stream_id_object(info.last_generated_id)},
      {"groups", count_object(info.group_count)},
      {"first-entry", optional_entry(info.first_entry)},
      {"last-entry", optional_entry(info.last_entry)},
  };
  return dict_of(items);
}

}  // namespace

Result<XreadRequest> xread_request(store::Store& store, PyObject* streams, IdTextReader read_id) {
  XreadRequest request;
  Result<void> read = read_stream_items(
      streams,
      [&](store::Bytes key, std::string text) {
        // "$" is fixed to the stream's last ID at this moment, so a blocking read keeps that
        // position whatever is added while it waits. A stream without a last ID gets the default
        // StreamId, the same one xrange uses for "-".
        Result<StreamId> id = text == "$" ? store.stream_last_id(key).value_or(StreamId{})
                                          : parse_zero_or_id(text, kBadId);
        if (!id) return Result<void>(py::fail(std::move(id.error())));
        // Keys and IDs are parallel vectors: index i of one belongs to index i of the other. Both
        // are pushed after the ID has parsed, so a failure cannot leave them uneven, and the key
        // is moved after its last use in the lookup.
        request.keys.push_back(std::move(key));
        request.ids.push_back(*id);
        return Result<void>();
      },
      read_id);
  if (!read) return py::fail(std::move(read.error()));
  return request;
}

// Trim options start at position 3, behind the fields and the ID. An omitted ID becomes "*", so
// run treats leaving it out and passing "*" alike.
Result<XaddMethod::Typed> XaddMethod::convert(const BoundArguments& args) {
  Result<PyObject*> fields = dict(args, 1, "fields");
  if (!fields) return py::fail(std::move(fields.error()));
  Result<std::string> id = text(args, 2, "id", "*");
  if (!id) return py::fail(std::move(id.error()));
  Result<TrimParameters> trim = trim_parameters(args, 3);
  if (!trim) return py::fail(std::move(trim.error()));
  return Typed{*fields, std::move(*id), std::move(*trim)};
}

Result<Ref> XaddMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<store::HashValue> fields = extract_bytes_map(typed.fields);
  if (!fields) return py::fail(std::move(fields.error()));
  // Stays empty for "*", which tells the store that no ID was given; any other text must parse.
  std::optional<StreamId> id;
  if (typed.id != "*") {
    Result<StreamId> parsed = parse_id(typed.id, kBadIdFormat);
    if (!parsed) return py::fail(std::move(parsed.error()));
    id = *parsed;
  }
  Result<store::StreamTrim> trim = trim_bounds(typed.trim);
  if (!trim) return py::fail(std::move(trim.error()));
  return resolved_reply(self.store->xadd(*name, std::move(*fields), id, *trim), stream_id_object);
}

Result<XreadMethod::Typed> XreadMethod::convert(const BoundArguments& args) {
  return stream_read_parameters(args, 0);
}

Result<Ref> XreadMethod::run(HalyardObject& self, const BoundArguments&, const Typed& typed) {
  Result<XreadRequest> request = xread_request(*self.store, typed.streams);
  if (!request) return py::fail(std::move(request.error()));
  // Tests whether a block time is present, not its value, so a present 0 also takes this path. The
  // keys and IDs are moved into the task because it can outlive this call and the local request.
  if (typed.block_ms) {
    return py::spawn_for_future(
        xread_outcome(xread_wait(self.store, std::move(request->keys), std::move(request->ids),
                                 typed.count, *typed.block_ms)),
        py::DroppedFuture::kTaskEnds);
  }
  return resolved_reply(self.store->xread(request->keys, request->ids, typed.count),
                        [](const store::StreamReadResult& result) {
                          // A read that finds nothing gives None, not an empty container.
                          return result.empty() ? none_object() : xread_result_to_py(result);
                        });
}

Result<Ref> XlenMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->xlen(*name), count_object);
}

Result<XtrimMethod::Typed> XtrimMethod::convert(const BoundArguments& args) {
  Result<TrimParameters> trim = trim_parameters(args, 1);
  if (!trim) return py::fail(std::move(trim.error()));
  // Checked and then left unused: trimming is always exact.
  Result<bool> approximate = flag(args, 3, "approximate", true);
  if (!approximate) return py::fail(std::move(approximate.error()));
  return Typed{std::move(*trim)};
}

Result<Ref> XtrimMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  // The typed value itself serves as the trim parameters here, while xadd holds them in a field
  // beside its own.
  Result<store::StreamTrim> trim = trim_bounds(typed);
  if (!trim) return py::fail(std::move(trim.error()));
  return resolved_reply(self.store->xtrim(*name, *trim), count_object);
}

Result<Ref> XdelMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  // All IDs are parsed before the delete, so one malformed ID among several deletes none of them.
  Result<std::vector<StreamId>> ids = collect_ids(args.rest(), kBadIdFormat);
  if (!ids) return py::fail(std::move(ids.error()));
  return resolved_reply(self.store->xdel(*name, *ids), count_object);
}

Result<XrangeMethod::Typed> XrangeMethod::convert(const BoundArguments& args) {
  Result<std::string> min = text(args, 1, "min", "-");
  if (!min) return py::fail(std::move(min.error()));
  Result<std::string> max = text(args, 2, "max", "+");
  if (!max) return py::fail(std::move(max.error()));
  Result<std::optional<std::uint64_t>> count = optional_number(args, 3, "count");
  if (!count) return py::fail(std::move(count.error()));
  return Typed{std::move(*min), std::move(*max), *count};
}

Result<Ref> XrangeMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  // "-" is recognised as the start and "+" as the end, not the other way round: a "+" given as min
  // goes to parse_id. With both defaults the range runs from StreamId{} to StreamId::max(), the
  // whole stream.
  Result<StreamId> start = typed.min == "-" ? StreamId{} : parse_id(typed.min, kBadIdFormat);
  if (!start) return py::fail(std::move(start.error()));
  Result<StreamId> end = typed.max == "+" ? StreamId::max() : parse_id(typed.max, kBadIdFormat);
  if (!end) return py::fail(std::move(end.error()));
  return resolved_reply(self.store->xrange(*name, *start, *end, typed.count), stream_entries_to_py);
}

Result<Ref> XinfoStreamMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  store::StoreResult<std::optional<store::StreamInfo>> info = self.store->xinfo_stream(*name);
  // Separates two outcomes: a store error skips this branch and goes on to resolved_reply, while a
  // success without a value means there is no such stream and becomes a response error. The key
  // may not be valid UTF-8, hence the lossy decoding for the message.
  if (info && !*info) {
    return py::fail(response_error("ERR no such key '" + store::decode_utf8_lossy(*name) + "'"));
  }
  return resolved_reply(std::move(info), [](const std::optional<store::StreamInfo>& found) {
    // The dereference relies on the check above having returned for an empty value.
    return info_dict(*found);
  });
}

Result<Ref> StreamLastIdMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> key = extract_bytes_view(args.given(0));
  if (!key) return py::fail(std::move(key.error()));
  // The store gives a plain optional here, not a StoreResult, so there is no store error to pass
  // on and the value is converted directly.
  const std::optional<StreamId> last = self.store->stream_last_id(*key);
  return last ? stream_id_object(*last) : none_object();
}

}  // namespace halyard::lib
