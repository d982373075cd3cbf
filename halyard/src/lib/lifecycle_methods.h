// Halyard lifecycle methods: _aclose, also bound as _close.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include "halyard/src/lib/method_entry.h"

namespace halyard::lib {

// Closes the store (shutdown flag, wake-ups, listeners stopped) without waiting for anything;
// the store stays usable for synchronous calls.
struct CloseMethod {
  static Result<Ref> run(HalyardObject& self);
};

}  // namespace halyard::lib
