// Halyard methods that run Lua scripts and keep the script cache: eval, evalsha, script_load
// and script_exists.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock,
// which stays held while a script runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "halyard/src/lib/method_entry.h"
#include "halyard/src/scripting/script_reply.h"
#include "halyard/src/store/bytes.h"

namespace halyard::lib {

// The keys and arguments of a script call: every item through extract_bytes, the first
// numkeys of them (all when there are fewer) the keys, the rest the arguments.
struct ScriptArguments {
  std::vector<store::Bytes> items;
  std::size_t key_count = 0;

  std::span<const store::Bytes> keys() const { return std::span(items).first(key_count); }
  std::span<const store::Bytes> args() const { return std::span(items).subspan(key_count); }
};
Result<ScriptArguments> script_arguments(std::span<PyObject* const> items, std::uint64_t numkeys);

// A run's reply as a Python value (script_reply_to_py); a failed run gives failure(its text).
Result<Ref> script_outcome_to_py(const scripting::ScriptOutcome& outcome,
                                 platform::python::PyError (*failure)(std::string));

// A list of bools, in order.
Result<Ref> bool_list(const std::vector<bool>& values);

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
