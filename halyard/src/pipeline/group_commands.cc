/*
 * Runs the consumer-group commands of streams for a pipeline batch. Each handler converts its
 * arguments, calls one store operation and has the outcome built into a Python object, mostly by
 * lib::stream_command_reply, which also receives the command's name for store errors. The store is
 * called only after all arguments have been read, so an entry with a bad argument changes nothing.
 * The order of the reads decides which failure is reported when several arguments are bad, and it
 * differs between handlers, so moving a read changes what callers see.
 */
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/group_methods.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/stream_values.h"
#include "halyard/src/pipeline/commands.h"
#include "halyard/src/pipeline/stream_options.h"

namespace halyard::pipeline {

namespace py = platform::python;

using store::StreamId;

namespace {

// Items 0 to N - 1 (key, group, consumer) through extract_bytes_view, in order.
template <std::size_t N>
Result<std::array<lib::ArgumentBytes, N>> names(const EntryArguments& entry) {
  // With N = 3 and an entry of two items, both are converted before the third gives the
  // IndexError, so a bad key is reported ahead of the missing consumer.
  std::array<lib::ArgumentBytes, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    Result<lib::ArgumentBytes> name = bytes_item(entry, i);
    if (!name) return py::fail(std::move(name.error()));
    out[i] = std::move(*name);
  }
  return out;
}

// A command on the key at item 0 and the group at item 1, its store errors named `command`.
template <class Operation, class Convert>
Result<Ref> on_key_and_group(const EntryArguments& entry, std::string_view command,
                             Operation operation, Convert convert) {
  // `given` owns the converted names until the reply is built, so views of them that `operation`
  // receives stay valid during the store call.
  auto given = names<2>(entry);
  if (!given) return py::fail(std::move(given.error()));
  return lib::stream_command_reply(operation((*given)[0], (*given)[1]), command, convert);
}

// The message ids of xclaim: a sequence other than a str, each item read with id_text.
Result<std::vector<StreamId>> claim_ids(PyObject* message_ids) {
  // Must come before the sequence test, which a str passes too: "1-0" would otherwise be split
  // into the items "1", "-" and "0".
  if (PyUnicode_Check(message_ids)) return py::fail_type_error(lib::kStrMessageIds);
  // A bytes object passes this test, but its items are ints, which id_text refuses.
  if (!PySequence_Check(message_ids)) return py::fail(downcast_error(message_ids, "Sequence"));
  // A list of our own, which no conversion can change.
  Ref items = Ref::steal(PySequence_List(message_ids));
  // Building the list may run the sequence's own iteration code, whose exception becomes the
  // entry's failure.
  if (!items) return py::fail_fetched();
  // These pointers hold no references; `items` keeps the objects alive until the ids are
  // collected.
  std::vector<PyObject*> borrowed(static_cast<std::size_t>(PyList_Size(items.get())));
  for (std::size_t i = 0; i < borrowed.size(); ++i) {
    borrowed[i] = PyList_GetItem(items.get(), static_cast<Py_ssize_t>(i));
  }
  return lib::collect_ids(borrowed, lib::kBadId, id_text);
}

// Takes no parameter because a successful group creation hands over no value to convert.
Result<Ref> true_object() { return lib::bool_object(true); }

}  // namespace

Result<Ref> xgroup_create_command(store::Store& store, const EntryArguments& entry) {
  auto given = names<2>(entry);
  if (!given) return py::fail(std::move(given.error()));
  // An absent id means "$", but None does not: strict_option passes it to str_text, which fails
  // with a TypeError. Bytes are refused here as well.
  Result<std::string> id = strict_option(entry, Option::kId, std::string("$"), str_text);
  if (!id) return py::fail(std::move(id.error()));
  Result<bool> mkstream = flag_option(entry, Option::kMkstream);
  if (!mkstream) return py::fail(std::move(mkstream.error()));
  // StreamId::max() asks the store for the stream's last id at creation.
  Result<StreamId> start =
      *id == "$" ? StreamId::max() : lib::parse_zero_or_id(*id, lib::kBadIdFormat);
  // The id's format is judged after mkstream is read, so a wrong mkstream type is reported before
  // a malformed id.
  if (!start) return py::fail(std::move(start.error()));
  return lib::stream_command_reply(store.xgroup_create((*given)[0], (*given)[1], *start, *mkstream),
                                   "XGROUP CREATE", true_object);
}

Result<Ref> xgroup_destroy_command(store::Store& store, const EntryArguments& entry) {
  auto given = names<2>(entry);
  if (!given) return py::fail(std::move(given.error()));
  // The bool becomes the int 1 or 0, as the command's result is a count. This handler uses the
  // plain `reply`, without a command name.
  return reply(store.xgroup_destroy((*given)[0], (*given)[1]),
               [](bool removed) { return lib::count_object(removed ? 1 : 0); });
}

Result<Ref> xreadgroup_command(store::Store& store, const EntryArguments& entry) {
  // The dict at item 2 is tested before the names, so an entry holding just a key gives the
  // IndexError whatever the key's type.
  Result<PyObject*> streams = dict_item(entry, 2);
  if (!streams) return py::fail(std::move(streams.error()));
  auto given = names<2>(entry);
  if (!given) return py::fail(std::move(given.error()));
  Result<std::optional<std::uint64_t>> count = count_option(entry);
  if (!count) return py::fail(std::move(count.error()));
  // Parallel lists: id_texts[i] belongs to keys[i]. Both own their contents, so nothing the store
  // receives depends on the dict.
  std::vector<store::Bytes> keys;
  std::vector<std::string> id_texts;
  Result<void> read = lib::read_stream_items(
      *streams,
      [&](store::Bytes key, std::string text) {
        // Key and text are added together, which keeps the two lists equally long.
        keys.push_back(std::move(key));
        id_texts.push_back(std::move(text));
        return Result<void>();
      },
      id_text);
  if (!read) return py::fail(std::move(read.error()));
  // The ids go to the store as text, unlike in the other handlers here, which parse ids before the
  // call.
  return lib::stream_command_reply(
      store.xreadgroup((*given)[0], (*given)[1], keys, id_texts, *count), "XREADGROUP",
      [](store::StreamReadResult& result) {
        // The converter gets the result by mutable reference, so it can move the entries on
        // instead of copying them.
        return lib::xreadgroup_result_to_py(std::move(result));
      });
}

Result<Ref> xack_command(store::Store& store, const EntryArguments& entry) {
  auto given = names<2>(entry);
  if (!given) return py::fail(std::move(given.error()));
  // The ids are the remaining positional items. An entry of just key and group gives an empty span
  // here, not an IndexError. One bad id fails the whole entry before anything is acknowledged.
  Result<std::vector<StreamId>> ids =
      lib::collect_ids(entry.items_from(2), lib::kBadIdFormat, id_text);
  if (!ids) return py::fail(std::move(ids.error()));
  return lib::stream_command_reply(store.xack((*given)[0], (*given)[1], *ids), "XACK",
                                   lib::count_object);
}

Result<Ref> xautoclaim_command(store::Store& store, const EntryArguments& entry) {
  // The last required item is read first, so an entry of three items fails with the IndexError
  // before its names are looked at.
  Result<std::uint64_t> min_idle = u64_item(entry, 3);
  if (!min_idle) return py::fail(std::move(min_idle.error()));
  auto given = names<3>(entry);
  if (!given) return py::fail(std::move(given.error()));
  // Must be a str when given: None and bytes are type errors, and only absence selects "0-0".
  Result<std::string> start_id =
      strict_option(entry, Option::kStartId, std::string("0-0"), str_text);
  if (!start_id) return py::fail(std::move(start_id.error()));
  Result<std::optional<std::uint64_t>> count = count_option(entry);
  if (!count) return py::fail(std::move(count.error()));
  // Parsed only after `count` has been read, so a bad count is reported before a malformed start
  // id.
  Result<StreamId> start = lib::parse_zero_or_id(*start_id, lib::kBadIdFormat);
  if (!start) return py::fail(std::move(start.error()));
  return lib::stream_command_reply(
      store.xautoclaim((*given)[0], (*given)[1], (*given)[2], *min_idle, *start, *count),
      "XAUTOCLAIM", lib::autoclaim_tuple);
}

// Reads in three stages: the required items 3 and 4, then the names and options, and the message
// ids last.
Result<Ref> xclaim_command(store::Store& store, const EntryArguments& entry) {
  store::ClaimOptions options;
  Result<std::uint64_t> min_idle = u64_item(entry, 3);
  if (!min_idle) return py::fail(std::move(min_idle.error()));
  options.min_idle_ms = *min_idle;
  // Only fetched here, which settles that it exists. Its conversion waits until the options are
  // read, so a wrong flag type is reported before a bad id.
  Result<PyObject*> message_ids = entry.item(4);
  if (!message_ids) return py::fail(std::move(message_ids.error()));
  auto given = names<3>(entry);
  if (!given) return py::fail(std::move(given.error()));
  // A value that to_u64 refuses, such as a str, counts as absent. The check below therefore
  // catches only a lookup that raises.
  Result<std::optional<std::uint64_t>> idle = lenient_option(entry, Option::kIdle, py::to_u64);
  if (!idle) return py::fail(std::move(idle.error()));
  options.idle_ms = *idle;
  // Read and then left unused: a claim sets no absolute delivery time.
  Result<std::optional<std::uint64_t>> time = lenient_option(entry, Option::kTime, py::to_u64);
  if (!time) return py::fail(std::move(time.error()));
  Result<std::optional<std::uint64_t>> retry =
      lenient_option(entry, Option::kRetrycount, py::to_u64);
  if (!retry) return py::fail(std::move(retry.error()));
  options.retry_count = *retry;
  // Pairs each flag with the field it sets, in reading order: a bad force is reported before a bad
  // justid.
  const std::pair<Option, bool*> flags[] = {{Option::kForce, &options.force},
                                            {Option::kJustid, &options.just_id}};
  for (const auto& [option, target] : flags) {
    // Flags are strict where the numbers above are lenient: force=None or force=1 fails the entry,
    // while idle=None is ignored.
    Result<bool> flag = flag_option(entry, option);
    if (!flag) return py::fail(std::move(flag.error()));
    *target = *flag;
  }
  Result<std::vector<StreamId>> ids = claim_ids(*message_ids);
  if (!ids) return py::fail(std::move(ids.error()));
  return lib::stream_command_reply(
      store.xclaim((*given)[0], (*given)[1], (*given)[2], *ids, options), "XCLAIM",
      [&](const std::vector<store::ClaimedEntry>& rows) {
        // The same just_id that the store received in `options` also selects the form of the rows,
        // so the two cannot disagree.
        return lib::claimed_rows(rows, options.just_id);
      });
}

// Takes only key and group; the detailed form with a range, count and filters is
// xpending_range_command.
Result<Ref> xpending_command(store::Store& store, const EntryArguments& entry) {
  return on_key_and_group(
      entry, "XPENDING",
      [&](std::string_view key, std::string_view group) { return store.xpending(key, group); },
      lib::pending_summary);
}

Result<Ref> xpending_range_command(store::Store& store, const EntryArguments& entry) {
  // The range and count at items 2 to 4 are read before the names, so an entry of four items gives
  // the IndexError for the count even if its key is bad.
  Result<std::string> min = item_as(entry, 2, str_text);
  if (!min) return py::fail(std::move(min.error()));
  Result<std::string> max = item_as(entry, 3, str_text);
  if (!max) return py::fail(std::move(max.error()));
  Result<std::size_t> count = item_as(entry, 4, py::to_usize);
  if (!count) return py::fail(std::move(count.error()));
  auto given = names<2>(entry);
  if (!given) return py::fail(std::move(given.error()));
  // Owned bytes: converting "idle" may run Python code that drops the name from the dict.
  Result<std::optional<store::Bytes>> consumer =
      lenient_option(entry, Option::kConsumername, lib::extract_bytes);
  if (!consumer) return py::fail(std::move(consumer.error()));
  Result<std::optional<std::uint64_t>> idle = lenient_option(entry, Option::kIdle, py::to_u64);
  if (!idle) return py::fail(std::move(idle.error()));
  // The bounds are parsed after all other arguments, so a malformed id is the last failure this
  // handler can report before the store call.
  Result<IdRange> range = id_range(*min, *max);
  if (!range) return py::fail(std::move(range.error()));
  // A view into `consumer`, which outlives the store call. It stays empty when no usable name was
  // given.
  std::optional<std::string_view> consumer_name;
  if (*consumer) consumer_name = (*consumer)->view();
  return lib::stream_command_reply(store.xpending_range((*given)[0], (*given)[1], range->start,
                                                        range->end, *count, consumer_name, *idle),
                                   "XPENDING", lib::pending_rows);
}

Result<Ref> xinfo_groups_command(store::Store& store, const EntryArguments& entry) {
  // With a single name to read there is no need for `names`; a missing key gives the same
  // IndexError.
  Result<lib::ArgumentBytes> key = bytes_item(entry, 0);
  if (!key) return py::fail(std::move(key.error()));
  return lib::stream_command_reply(store.xinfo_groups(*key), "XINFO GROUPS", lib::group_reports);
}

Result<Ref> xinfo_consumers_command(store::Store& store, const EntryArguments& entry) {
  // Both names are converted before the lambda runs, so an entry without a group fails without
  // reaching the store.
  return on_key_and_group(
      entry, "XINFO CONSUMERS",
      [&](std::string_view key, std::string_view group) {
        return store.xinfo_consumers(key, group);
      },
      lib::consumer_reports);
}

}  // namespace halyard::pipeline
