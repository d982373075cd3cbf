#include "halyard/src/pipeline/stream_options.h"

#include "halyard/src/lib/stream_values.h"
#include "platform/python/binder.h"

namespace halyard::pipeline {

namespace py = platform::python;

Result<std::vector<store::StreamId>> parse_ids(std::span<PyObject* const> items,
                                               const char* bad_prefix) {
  std::vector<store::StreamId> ids;
  ids.reserve(items.size());
  for (PyObject* item : items) {
    Result<std::string> text = id_text(item);
    if (!text) return py::fail(std::move(text.error()));
    Result<store::StreamId> id = lib::parse_id(*text, bad_prefix);
    if (!id) return py::fail(std::move(id.error()));
    ids.push_back(*id);
  }
  return ids;
}

Result<IdRange> id_range(const std::string& min, const std::string& max) {
  Result<store::StreamId> start =
      min == "-" ? store::StreamId{} : lib::parse_id(min, lib::kBadIdFormat);
  if (!start) return py::fail(std::move(start.error()));
  Result<store::StreamId> end =
      max == "+" ? store::StreamId::max() : lib::parse_id(max, lib::kBadIdFormat);
  if (!end) return py::fail(std::move(end.error()));
  return IdRange{*start, *end};
}

Result<std::optional<std::uint64_t>> count_option(const Entry& entry) {
  Result<std::optional<std::size_t>> count = lenient_option(entry, Option::kCount, py::to_usize);
  if (!count) return py::fail(std::move(count.error()));
  if (!*count) return std::nullopt;
  return std::uint64_t{**count};
}

}  // namespace halyard::pipeline
