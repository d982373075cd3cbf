// Halyard.execute_pipeline(commands): runs a whole batch of data commands in one call. Each
// element of `commands` is a tuple (command name as str, positional arguments as a tuple,
// keyword arguments as a dict); the awaited list holds one result per element, in order, and a
// failed entry holds the exception object that it made, created but never raised, while the
// batch goes on.
//
// Every element's shape is checked before any entry runs, so a malformed batch raises and
// changes nothing. The batch is ordered, not atomic: each entry takes the store's locks on its
// own, and background tasks may touch the store between two entries.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include "halyard/src/lib/method_entry.h"

namespace halyard::pipeline {

struct ExecutePipelineMethod {
  static constexpr auto kSignature = lib::halyard_signature("execute_pipeline", "commands");
  struct Typed {
    PyObject* commands = nullptr;  // a list
  };
  static lib::Result<Typed> convert(const lib::BoundArguments& args);
  static lib::Result<lib::Ref> run(lib::HalyardObject& self, const lib::BoundArguments& args,
                                   const Typed& typed);
};

}  // namespace halyard::pipeline
