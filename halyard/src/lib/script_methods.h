// Halyard methods that run Lua scripts and keep the script cache: eval, evalsha, script_load
// and script_exists.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock,
// which stays held while a script runs.
#pragma once

#include <cstdint>

#include "halyard/src/lib/method_entry.h"

namespace halyard::lib {

// eval and evalsha: the script text (or name) and the number of leading keys.
struct ScriptCall {
  PyObject* text = nullptr;  // a str
  std::uint64_t numkeys = 0;
};

struct EvalMethod {
  static constexpr auto kSignature = halyard_signature("eval", "script, numkeys, *keys_and_args");
  using Typed = ScriptCall;
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct EvalshaMethod {
  static constexpr auto kSignature = halyard_signature("evalsha", "sha, numkeys, *keys_and_args");
  using Typed = ScriptCall;
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct ScriptLoadMethod {
  static constexpr auto kSignature = halyard_signature("script_load", "script");
  struct Typed {
    PyObject* script = nullptr;  // a str
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct ScriptExistsMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("script_exists", "*args");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

}  // namespace halyard::lib
