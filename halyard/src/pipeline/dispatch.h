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

// A command's handler: reads the entry's arguments, runs its store operation and builds the
// result, or gives the entry's failure as a value.
using CommandHandler = Result<Ref> (*)(store::Store&, const EntryArguments&);

// The handler of the command with exactly this name, or nullptr for any other name. The batch
// looks each entry's name up once, while it checks the entry's shape.
CommandHandler find_pipeline_command(std::string_view name);

// The failure of an entry whose name no command has: a plain Exception "Unknown pipeline
// command: " followed by the name as the caller wrote it.
Result<Ref> unknown_pipeline_command(std::string_view name);

// Runs one entry against the store with the handler that find_pipeline_command gave for its
// name: its result, or its failure as a value; never raises and never leaves an exception
// pending.
inline Result<Ref> run_pipeline_command(store::Store& store, CommandHandler handler,
                                        std::string_view name, const EntryArguments& entry) {
  if (handler == nullptr) return unknown_pipeline_command(name);
  return handler(store, entry);
}

}  // namespace halyard::pipeline
