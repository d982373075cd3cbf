/*
 * Turns the text bounds and the count option of stream commands into the values the store takes.
 */
#include "halyard/src/pipeline/stream_options.h"

#include "halyard/src/lib/stream_values.h"
#include "platform/python/binder.h"

namespace halyard::pipeline {

namespace py = platform::python;

Result<IdRange> id_range(const std::string& min, const std::string& max) {
  Result<store::StreamId> start =
      min == "-" ? store::StreamId{} : lib::parse_id(min, lib::kBadIdFormat);
  if (!start) return py::fail(std::move(start.error()));
  Result<store::StreamId> end =
      max == "+" ? store::StreamId::max() : lib::parse_id(max, lib::kBadIdFormat);
  if (!end) return py::fail(std::move(end.error()));
  return IdRange{*start, *end};
}

Result<std::optional<std::uint64_t>> count_option(const EntryArguments& entry) {
  Result<std::optional<std::size_t>> count = lenient_option(entry, Option::kCount, py::to_usize);
  if (!count) return py::fail(std::move(count.error()));
  // This tests whether a count is present, not its value: a count of 0 is returned as 0, while an
  // absent one gives a successful but empty result.
  if (!*count) return std::nullopt;
  return std::uint64_t{**count};
}

}  // namespace halyard::pipeline
