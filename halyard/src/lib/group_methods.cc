/*
 * Carries the stream consumer-group commands from Python arguments to the store and back. A
 * convert step checks the types of the options and fills in defaults; run then takes the names as
 * bytes, parses the ids and only after that calls the store, so a bad argument leaves the store
 * untouched. The reply goes through stream_reply, or resolved_reply when a group is destroyed, and
 * comes back as an awaitable that already has its result. Only XREADGROUP with a block time hands
 * out a future that a spawned task completes. Failures travel as Result values, and the first one
 * ends the call.
 */
#include "halyard/src/lib/group_methods.h"

#include <array>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/stream_values.h"
#include "halyard/src/lib/stream_waits.h"
#include "halyard/src/store/number_text.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

using store::StreamId;

constexpr char kDollarInGroupRead[] = "ERR the $ ID meaning is only valid within XREAD";

// The first N parameters (key, group, consumer) as bytes, in order.
template <std::size_t N>
Result<std::array<ArgumentBytes, N>> names(const BoundArguments& args) {
  std::array<ArgumentBytes, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    // Stops at the first name that cannot be read as bytes, so a bad key is reported before a bad
    // group. N also fixes the positions: the names have to be the leading parameters of the
    // method.
    Result<ArgumentBytes> name = extract_bytes_view(args.given(i));
    if (!name) return py::fail(std::move(name.error()));
    out[i] = std::move(*name);
  }
  return out;
}

// As resolved_reply, with the command's name behind a NoGroup text.
template <class T, class Convert>
Result<Ref> stream_reply(store::StoreResult<T> reply, std::string_view command, Convert convert) {
  return resolved(stream_command_reply(std::move(reply), command, convert));
}

Result<Ref> new_list() {
  PyObject* made = PyList_New(0);
  if (made == nullptr) return py::fail_fetched();
  return Ref::steal(made);
}

// Takes the item as a Result, so a conversion can be passed straight in and its failure comes out
// unchanged. PyList_Append takes a reference of its own; the one held by `item` is released on
// return.
Result<void> append(const Ref& list, Result<Ref> item) {
  if (!item) return py::fail(std::move(item.error()));
  if (PyList_Append(list.get(), item->get()) != 0) return py::fail_fetched();
  return {};
}

// One dict per item, made by `convert`, in order.
template <class Items, class Convert>
Result<Ref> list_of(const Items& items, Convert convert) {
  // An empty input gives an empty list, not None. When one item fails, the list built so far is
  // released and only the error is returned.
  Result<Ref> list = new_list();
  if (!list) return list;
  for (const auto& item : items) {
    Result<void> appended = append(*list, convert(item));
    if (!appended) return py::fail(std::move(appended.error()));
  }
  return list;
}

// A report's number as an int: a signed decimal, 0 when it does not read.
Result<Ref> report_number(const std::string& text) {
  // "17" becomes 17, while a text such as "abc" becomes 0 instead of raising, so one odd field
  // does not cost the caller the whole report.
  return int_object(store::parse_int64(text).value_or(0));
}

// The report's keys in the given order, each as bytes or as a number; keys that the report
// lacks are left out.
Result<Ref> report_dict(const store::TextMap& report,
                        std::initializer_list<std::pair<const char*, bool>> keys) {
  // The items follow the order of `keys`, not that of the map. A value that fails to convert is
  // stored in its item as a failed Result and is left for dict_of to handle.
  std::vector<DictItem> items;
  for (const auto& [key, is_number] : keys) {
    const auto found = report.find(key);
    if (found == report.end()) continue;
    items.emplace_back(key, is_number ? report_number(found->second) : bytes_object(found->second));
  }
  return dict_of(items);
}

// message_ids of xclaim: a sequence (not a str) of id texts, each parsed.
Result<std::vector<StreamId>> claim_ids(PyObject* message_ids) {
  // A str is itself a sequence in Python, so it would pass the next check and be split into
  // characters: "1-0" would be read as the three ids "1", "-" and "0". It therefore has to be
  // refused first.
  if (PyUnicode_Check(message_ids)) return py::fail_type_error(kStrMessageIds);
  if (!PySequence_Check(message_ids)) return py::fail(py::type_mismatch(message_ids, "Sequence"));
  // Copies the ids into a new list, which runs the iteration of the caller's object once, here.
  // The code below works on that copy and no longer depends on the caller's object.
  Ref items = Ref::steal(PySequence_List(message_ids));
  if (!items) {
    py::PyError failure = py::PyError::fetch();
    // The failures that is_unreadable_sequence recognises are reported like an argument that is no
    // sequence at all. Any other exception, such as one raised by the caller's own iteration, is
    // passed on as it was.
    if (is_unreadable_sequence(failure))
      return py::fail(py::type_mismatch(message_ids, "Sequence"));
    return py::fail(std::move(failure));
  }
  const Py_ssize_t size = PyList_Size(items.get());
  std::vector<PyObject*> borrowed;
  borrowed.reserve(static_cast<std::size_t>(size));
  // PyList_GetItem returns borrowed references: `items` owns the objects and has to stay alive
  // until collect_ids has returned.
  for (Py_ssize_t i = 0; i < size; ++i) borrowed.push_back(PyList_GetItem(items.get(), i));
  return collect_ids(borrowed, kBadId);
}

Result<std::uint64_t> min_idle_time(const BoundArguments& args) {
  // Position 3 holds for both claim commands, because key, group and consumer come before it in
  // each.
  return py::typed_argument("min_idle_time", args.given(3), py::to_u64);
}

}  // namespace

Result<Ref> pending_summary(const store::PendingSummary& summary) {
  // A missing id becomes None, so a summary without a lowest or highest pending id still has all
  // four keys. A present id is given as a str.
  auto id_text = [](const std::optional<StreamId>& id) -> Result<Ref> {
    if (!id) return none_object();
    Ref text = platform::python::text_from_utf8(id->to_text());
    if (!text) return py::fail_fetched();
    return text;
  };
  DictItem items[] = {
      {"pending", count_object(summary.total)},
      {"min", id_text(summary.min_id)},
      {"max", id_text(summary.max_id)},
      {"consumers", list_of(summary.consumer_counts,
                            [](const auto& row) {
                              DictItem fields[] = {{"name", bytes_object(row.first.view())},
                                                   {"pending", count_object(row.second)}};
                              return dict_of(fields);
                            })},
  };
  return dict_of(items);
}

Result<Ref> pending_rows(const std::vector<store::PendingDetail>& rows) {
  return list_of(rows, [](const store::PendingDetail& row) {
    DictItem fields[] = {{"message_id", stream_id_object(row.id)},
                         {"consumer", bytes_object(row.consumer.view())},
                         {"time_since_delivered", count_object(row.idle_ms)},
                         {"times_delivered", count_object(row.delivery_count)}};
    // These dicts have bytes keys, so a caller looks up b"message_id"; the other dicts made here
    // use the default kind of key. Changing it would break every lookup in existing callers.
    return dict_of(fields, DictKeys::kBytes);
  });
}

Result<Ref> autoclaim_tuple(const store::AutoClaimResult& result) {
  Result<Ref> next = stream_id_object(result.next_start);
  if (!next) return next;
  Result<Ref> claimed = stream_entries_to_py(result.claimed);
  if (!claimed) return claimed;
  Result<Ref> deleted = list_of(result.deleted, stream_id_object);
  if (!deleted) return deleted;
  // The order is fixed: the id to continue from, the claimed entries, the deleted ids.
  // PyTuple_Pack takes its own references, so the three Refs may release theirs on return.
  PyObject* made = PyTuple_Pack(3, next->get(), claimed->get(), deleted->get());
  if (made == nullptr) return py::fail_fetched();
  return Ref::steal(made);
}

Result<Ref> claimed_rows(const std::vector<store::ClaimedEntry>& rows, bool just_id) {
  Result<Ref> list = new_list();
  if (!list) return list;
  for (const store::ClaimedEntry& row : rows) {
    // Starts out as a success, so a row that appends nothing passes the check below. That happens
    // to a row without fields when whole entries are wanted: for 1-0 with fields and 2-0 without,
    // the list holds just the entry 1-0, while with just_id it holds both ids.
    Result<void> appended;
    if (just_id) {
      appended = append(*list, stream_id_object(row.id));
    } else if (row.fields) {
      appended = append(*list, stream_entry_to_py(store::StreamEntry{row.id, *row.fields}));
    }
    if (!appended) return py::fail(std::move(appended.error()));
  }
  return list;
}

Result<Ref> group_reports(const std::vector<store::TextMap>& reports) {
  return list_of(reports, [](const store::TextMap& report) {
    // last-delivered-id is marked as text because an id such as "5-0" is not a plain decimal; as a
    // number it would come out as 0.
    return report_dict(
        report,
        {{"name", false}, {"consumers", true}, {"pending", true}, {"last-delivered-id", false}});
  });
}

Result<Ref> consumer_reports(const std::vector<store::TextMap>& reports) {
  return list_of(reports, [](const store::TextMap& report) {
    return report_dict(report, {{"name", false}, {"pending", true}, {"idle", true}});
  });
}

Result<XgroupCreateMethod::Typed> XgroupCreateMethod::convert(const BoundArguments& args) {
  // Only the type of the id is checked here. Its format is looked at in run, so a wrong type for
  // mkstream is reported before a malformed id.
  Result<std::string> id = text(args, 2, "id", "$");
  if (!id) return py::fail(std::move(id.error()));
  Result<bool> mkstream = flag(args, 3, "mkstream", false);
  if (!mkstream) return py::fail(std::move(mkstream.error()));
  return Typed{std::move(*id), *mkstream};
}

Result<Ref> XgroupCreateMethod::run(HalyardObject& self, const BoundArguments& args,
                                    const Typed& typed) {
  auto given = names<2>(args);
  if (!given) return py::fail(std::move(given.error()));
  // StreamId::max() asks the store for the stream's last id at creation.
  Result<StreamId> start =
      typed.id == "$" ? StreamId::max() : parse_zero_or_id(typed.id, kBadIdFormat);
  if (!start) return py::fail(std::move(start.error()));
  return stream_reply(self.store->xgroup_create((*given)[0], (*given)[1], *start, typed.mkstream),
                      "XGROUP CREATE", [] { return bool_object(true); });
}

Result<Ref> XgroupDestroyMethod::run(HalyardObject& self, const BoundArguments& args,
                                     const Typed&) {
  auto given = names<2>(args);
  if (!given) return py::fail(std::move(given.error()));
  // Answers 1 when a group was removed and 0 when there was none to remove. As this goes through
  // resolved_reply, an error's text does not get the command's name added.
  return resolved_reply(self.store->xgroup_destroy((*given)[0], (*given)[1]),
                        [](bool removed) { return count_object(removed ? 1 : 0); });
}

Result<XreadgroupMethod::Typed> XreadgroupMethod::convert(const BoundArguments& args) {
  // The shared stream parameters start at position 2, behind group and consumer, and noack follows
  // them at position 5.
  Result<Typed> typed = stream_read_parameters(args, 2);
  if (!typed) return typed;
  // Checked and then left unused: every entry delivered as new becomes pending.
  Result<bool> noack = flag(args, 5, "noack", false);
  if (!noack) return py::fail(std::move(noack.error()));
  return typed;
}

Result<Ref> XreadgroupMethod::run(HalyardObject& self, const BoundArguments& args,
                                  const Typed& typed) {
  auto given = names<2>(args);
  if (!given) return py::fail(std::move(given.error()));
  std::vector<store::Bytes> keys;
  std::vector<std::string> id_texts;
  Result<void> read = read_stream_items(typed.streams, [&](store::Bytes key, std::string text) {
    // Checked while the items are still being gathered, before the store is asked for anything.
    // With ">" for one stream and "$" for another, the call fails as a whole and no entry of the
    // first stream is delivered.
    if (text == "$") return Result<void>(py::fail(response_error(kDollarInGroupRead)));
    keys.push_back(std::move(key));
    id_texts.push_back(std::move(text));
    return Result<void>();
  });
  if (!read) return py::fail(std::move(read.error()));
  // Tests whether a block time was given, not its value, so 0 takes this path too. The task may
  // outlive this call, so it is handed the store's shared pointer, names made into store::Bytes
  // and the moved vectors rather than anything that belongs to this frame.
  if (typed.block_ms) {
    return py::spawn_for_future(
        xreadgroup_outcome(xreadgroup_wait(self.store, store::Bytes((*given)[0]),
                                           store::Bytes((*given)[1]), std::move(keys),
                                           std::move(id_texts), typed.count, *typed.block_ms)),
        py::DroppedFuture::kTaskEnds);
  }
  return stream_reply(
      self.store->xreadgroup((*given)[0], (*given)[1], keys, id_texts, typed.count), "XREADGROUP",
      [](store::StreamReadResult& result) { return xreadgroup_result_to_py(std::move(result)); });
}

Result<Ref> XackMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  auto given = names<2>(args);
  if (!given) return py::fail(std::move(given.error()));
  // The ids are the remaining positional arguments. All of them are parsed before the store is
  // called, so with one malformed id among several none is acknowledged.
  Result<std::vector<StreamId>> ids = collect_ids(args.rest(), kBadIdFormat);
  if (!ids) return py::fail(std::move(ids.error()));
  return stream_reply(self.store->xack((*given)[0], (*given)[1], *ids), "XACK", count_object);
}

Result<XautoclaimMethod::Typed> XautoclaimMethod::convert(const BoundArguments& args) {
  Result<std::uint64_t> min_idle = min_idle_time(args);
  if (!min_idle) return py::fail(std::move(min_idle.error()));
  Result<std::string> start = text(args, 4, "start_id", "0-0");
  if (!start) return py::fail(std::move(start.error()));
  // A count that was not given stays empty and is passed on like that, which leaves the limit to
  // the store.
  Result<std::optional<std::uint64_t>> count = optional_number(args, 5, "count");
  if (!count) return py::fail(std::move(count.error()));
  return Typed{*min_idle, std::move(*start), *count};
}

Result<Ref> XautoclaimMethod::run(HalyardObject& self, const BoundArguments& args,
                                  const Typed& typed) {
  auto given = names<3>(args);
  if (!given) return py::fail(std::move(given.error()));
  Result<StreamId> start = parse_zero_or_id(typed.start_id, kBadIdFormat);
  if (!start) return py::fail(std::move(start.error()));
  // The first element of the resulting tuple is the id to pass as start_id in the next call, which
  // is how a caller walks a long pending list in steps.
  return stream_reply(self.store->xautoclaim((*given)[0], (*given)[1], (*given)[2],
                                             typed.min_idle_ms, *start, typed.count),
                      "XAUTOCLAIM", autoclaim_tuple);
}

Result<XclaimMethod::Typed> XclaimMethod::convert(const BoundArguments& args) {
  Typed options;
  // The options are checked in parameter order, so the first bad one is reported. message_ids, at
  // position 4, is not among them: run reads it, so a bad idle is reported before a bad id list.
  Result<std::uint64_t> min_idle = min_idle_time(args);
  if (!min_idle) return py::fail(std::move(min_idle.error()));
  options.min_idle_ms = *min_idle;
  Result<std::optional<std::uint64_t>> idle = optional_number(args, 5, "idle");
  if (!idle) return py::fail(std::move(idle.error()));
  options.idle_ms = *idle;
  // Checked and then left unused: a claim sets no absolute delivery time.
  Result<std::optional<std::uint64_t>> time = optional_number(args, 6, "time");
  if (!time) return py::fail(std::move(time.error()));
  Result<std::optional<std::uint64_t>> retry = optional_number(args, 7, "retrycount");
  if (!retry) return py::fail(std::move(retry.error()));
  options.retry_count = *retry;
  Result<bool> force = flag(args, 8, "force", false);
  if (!force) return py::fail(std::move(force.error()));
  options.force = *force;
  Result<bool> justid = flag(args, 9, "justid", false);
  if (!justid) return py::fail(std::move(justid.error()));
  options.just_id = *justid;
  return options;
}

Result<Ref> XclaimMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  auto given = names<3>(args);
  if (!given) return py::fail(std::move(given.error()));
  Result<std::vector<StreamId>> ids = claim_ids(args.given(4));
  if (!ids) return py::fail(std::move(ids.error()));
  // `typed` goes to the store as the claim's options. The converter may capture it by reference
  // because stream_reply runs the converter before it returns.
  return stream_reply(self.store->xclaim((*given)[0], (*given)[1], (*given)[2], *ids, typed),
                      "XCLAIM", [&](const std::vector<store::ClaimedEntry>& rows) {
                        return claimed_rows(rows, typed.just_id);
                      });
}

Result<Ref> XinfoGroupsMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  auto given = names<1>(args);
  if (!given) return py::fail(std::move(given.error()));
  return stream_reply(self.store->xinfo_groups((*given)[0]), "XINFO GROUPS", group_reports);
}

Result<Ref> XinfoConsumersMethod::run(HalyardObject& self, const BoundArguments& args,
                                      const Typed&) {
  auto given = names<2>(args);
  if (!given) return py::fail(std::move(given.error()));
  return stream_reply(self.store->xinfo_consumers((*given)[0], (*given)[1]), "XINFO CONSUMERS",
                      consumer_reports);
}

Result<XpendingRangeMethod::Typed> XpendingRangeMethod::convert(const BoundArguments& args) {
  Result<std::string> min = text(args, 2, "min", "-");
  if (!min) return py::fail(std::move(min.error()));
  Result<std::string> max = text(args, 3, "max", "+");
  if (!max) return py::fail(std::move(max.error()));
  // Used only when the argument is left out. An explicit None counts as given and goes to to_u64
  // like any other value.
  std::uint64_t count = 100;
  if (PyObject* given = args.given(4)) {
    Result<std::uint64_t> number = py::typed_argument("count", given, py::to_u64);
    if (!number) return py::fail(std::move(number.error()));
    count = *number;
  }
  Result<std::optional<std::uint64_t>> idle = optional_number(args, 6, "idle");
  if (!idle) return py::fail(std::move(idle.error()));
  return Typed{std::move(*min), std::move(*max), count, *idle};
}

Result<Ref> XpendingRangeMethod::run(HalyardObject& self, const BoundArguments& args,
                                     const Typed& typed) {
  auto given = names<2>(args);
  if (!given) return py::fail(std::move(given.error()));
  std::optional<ArgumentBytes> consumer;
  if (PyObject* name = args.present(5)) {
    Result<ArgumentBytes> bytes = extract_bytes_view(name);
    if (!bytes) return py::fail(std::move(bytes.error()));
    consumer = std::move(*bytes);
  }
  // "-" and "+" are handled before parsing because they are not ids. They stand for the default
  // StreamId and the highest one, so the default arguments span the whole range.
  Result<StreamId> start = typed.min == "-" ? StreamId{} : parse_id(typed.min, kBadIdFormat);
  if (!start) return py::fail(std::move(start.error()));
  Result<StreamId> end = typed.max == "+" ? StreamId::max() : parse_id(typed.max, kBadIdFormat);
  if (!end) return py::fail(std::move(end.error()));
  // A view into `consumer`, which has to outlive the store call. Without a consumer argument it
  // stays empty, which is not the same as an empty name.
  std::optional<std::string_view> consumer_name;
  if (consumer) consumer_name = consumer->view();
  return stream_reply(self.store->xpending_range((*given)[0], (*given)[1], *start, *end,
                                                 typed.count, consumer_name, typed.min_idle_ms),
                      "XPENDING", pending_rows);
}

Result<Ref> XpendingMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  auto given = names<2>(args);
  if (!given) return py::fail(std::move(given.error()));
  // Shares the command name of the range form, so a NoGroup error reads alike from both; the
  // result is one summary dict instead of a list of rows.
  return stream_reply(self.store->xpending((*given)[0], (*given)[1]), "XPENDING", pending_summary);
}

}  // namespace halyard::lib
