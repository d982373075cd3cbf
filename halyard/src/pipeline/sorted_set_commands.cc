/*
 * Carries out the pipeline's sorted set commands: adding scored members, reading a range by
 * position or by score, and storing a score range under another key. Each one checks the entry's
 * shape, converts the key and bounds, reads its flags, and only then calls the store. The first
 * failure ends the command, leaving the sorted set as it was.
 */
#include <utility>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/sorted_set_methods.h"
#include "halyard/src/pipeline/commands.h"

namespace halyard::pipeline {

namespace py = platform::python;

Result<Ref> zadd_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(2); !held) return py::fail(std::move(held.error()));
  PyObject* mapping = entry[1];
  // The mapping's type is checked before the key is converted, so an entry with both wrong reports
  // the mapping. Its contents are converted only after the flags have been read.
  if (!PyDict_Check(mapping)) return py::fail(downcast_error(mapping, "PyDict"));
  Result<lib::ArgumentBytes> name = lib::extract_bytes_view(entry[0]);
  if (!name) return py::fail(std::move(name.error()));
  store::ZaddFlags flags;
  // Pairs each option with the ZaddFlags member it fills. The loop reads them in this order, so a
  // bad nx is reported before a bad ch, and a further flag needs only a new row.
  const std::pair<Option, bool store::ZaddFlags::*> readers[] = {
      {Option::kNx, &store::ZaddFlags::nx},
      {Option::kXx, &store::ZaddFlags::xx},
      {Option::kGt, &store::ZaddFlags::gt},
      {Option::kLt, &store::ZaddFlags::lt},
      {Option::kCh, &store::ZaddFlags::ch}};
  for (const auto& [option, flag] : readers) {
    Result<bool> given = flag_option(entry, option);
    if (!given) return py::fail(std::move(given.error()));
    flags.*flag = *given;
  }
  // Scores are converted last, so a bad score shows up only when the key and flags are fine.
  Result<lib::ScoredPairs> pairs = lib::scored_pairs(mapping);
  if (!pairs) return py::fail(std::move(pairs.error()));
  return reply(store.zadd(*name, *pairs, flags), lib::count_object);
}

Result<Ref> zrange_command(store::Store& store, const EntryArguments& entry) {
  Result<KeyAndRange> range = key_and_range(entry);
  if (!range) return py::fail(std::move(range.error()));
  Result<bool> withscores = flag_option(entry, Option::kWithscores);
  if (!withscores) return py::fail(std::move(withscores.error()));
  return reply(store.zrange(range->key, range->start, range->end, *withscores),
               lib::ranged_member_list);
}

Result<Ref> zrangebyscore_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(3); !held) return py::fail(std::move(held.error()));
  // Items 1 and 2 are score bounds here, whereas zrange_command reads its items through
  // key_and_range as positions.
  Result<lib::KeyAndBounds> range = lib::key_and_bounds(entry[0], entry[1], entry[2]);
  if (!range) return py::fail(std::move(range.error()));
  Result<bool> withscores = flag_option(entry, Option::kWithscores);
  if (!withscores) return py::fail(std::move(withscores.error()));
  return reply(store.zrangebyscore(range->key, range->min, range->max, *withscores),
               lib::ranged_member_list);
}

Result<Ref> zrangestore_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(4); !held) return py::fail(std::move(held.error()));
  Result<lib::ArgumentBytes> destination = lib::extract_bytes_view(entry[0]);
  if (!destination) return py::fail(std::move(destination.error()));
  // The destination takes item 0, so the source key and its bounds sit one place later than in
  // zrangebyscore_command: items 1, 2 and 3.
  Result<lib::KeyAndBounds> source = lib::key_and_bounds(entry[1], entry[2], entry[3]);
  if (!source) return py::fail(std::move(source.error()));
  return reply(store.zrangestore(*destination, source->key, source->min, source->max),
               lib::count_object);
}

}  // namespace halyard::pipeline
