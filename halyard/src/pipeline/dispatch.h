// The dispatcher of pipeline entries: one static table of the 63 command names and their
// handlers. A name is matched by its exact UTF-8 bytes (case-sensitive, no aliases); any other
// name, among them the Halyard methods that a batch may not run (save, close, blocking calls,
// subscriptions, execute_pipeline itself), gives the entry a plain Exception "Unknown pipeline
// command: " followed by the name.
//
// Threading: runs on the calling Python thread under the interpreter lock.
#pragma once

#include <Python.h>

#include <string_view>

#include "halyard/src/pipeline/entry_arguments.h"
#include "halyard/src/store/store.h"

namespace halyard::pipeline {

// Runs one entry against the store: its result, or its failure as a value; never raises and
// never leaves an exception pending.
Result<Ref> run_pipeline_command(store::Store& store, std::string_view name,
                                 const EntryArguments& entry);

}  // namespace halyard::pipeline
