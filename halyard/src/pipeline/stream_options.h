// What the stream and consumer-group commands of a pipeline read alike: lists of id texts,
// id ranges with their two special words, and the lenient "count".
//
// Threading: needs the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halyard/src/pipeline/entry_arguments.h"
#include "halyard/src/store/stream.h"

namespace halyard::pipeline {

// An id range from two texts: "-" as min means 0-0, "+" as max the largest id, any other text
// is parsed (ValueError "Invalid stream ID format: " and the text when it does not parse).
struct IdRange {
  store::StreamId start;
  store::StreamId end;
};
Result<IdRange> id_range(const std::string& min, const std::string& max);

// The lenient option "count": a size, none when absent or not one.
Result<std::optional<std::uint64_t>> count_option(const EntryArguments& entry);

}  // namespace halyard::pipeline
