// Halyard methods that wait for a list element: blpop, brpop and blmove. Each checks its
// arguments on the calling thread, then returns an asyncio future of the running loop that a
// background task (list_waits.h) completes.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <cstdint>

#include "halyard/src/lib/method_entry.h"

namespace halyard::lib {

// A non-negative timeout in seconds as the wait's milliseconds: whole milliseconds, rounded up;
// 0 (no deadline) only for a timeout of exactly zero. NaN gives 1 ms, and a timeout beyond
// 2^64 ms saturates.
std::uint64_t timeout_millis(double seconds);

// The timeout in seconds as a float: None or absent counts as 0 (no deadline) where the
// method allows it.
struct TimeoutSeconds {
  struct Typed {
    double seconds = 0;
  };
};

struct BlpopMethod : TimeoutSeconds {
  static constexpr auto kSignature = halyard_signature("blpop", "keys, timeout=None");
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct BrpopMethod : TimeoutSeconds {
  static constexpr auto kSignature = halyard_signature("brpop", "keys, timeout=None");
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct BlmoveMethod : TimeoutSeconds {
  static constexpr auto kSignature =
      halyard_signature("blmove", "first_list, second_list, timeout, src=None, dest=None");
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

}  // namespace halyard::lib
