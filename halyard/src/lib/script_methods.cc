/*
 * Runs, loads and looks up scripts for Python callers. Work on a script call has two stages:
 * convert checks the types of the leading arguments, then run reads the text as UTF-8, splits the
 * remaining arguments into keys and plain arguments, and calls the scripting layer. Running by
 * text and running by digest share both stages and differ in the scripting function and in how an
 * error text becomes an exception. Replies are finished Python objects before they are wrapped as
 * awaitables.
 */
#include "halyard/src/lib/script_methods.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/script_reply_objects.h"
#include "halyard/src/scripting/store_scripts.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

constexpr std::string_view kNoScript = "NOSCRIPT";

// Checks only that the text is a str; reading its characters is left to run_script_call. The text
// comes before numkeys, so its error is reported when both are wrong.
Result<ScriptCall> convert_script_call(const BoundArguments& args, std::string_view text_name) {
  Result<PyObject*> text = py::typed_argument(text_name, args.given(0), py::expect_str);
  if (!text) return py::fail(std::move(text.error()));
  Result<std::uint64_t> numkeys = py::typed_argument("numkeys", args.given(1), py::to_u64);
  if (!numkeys) return py::fail(std::move(numkeys.error()));
  return ScriptCall{*text, *numkeys};
}

// NoScriptError of the host package halyard, else of redis.exceptions, else Exception.
py::PyError no_script_error(std::string text) {
  py::Ref found = host_class("halyard", "NoScriptError");
  if (!found) found = host_class("redis.exceptions", "NoScriptError");
  return py::PyError::lazy(found ? found.get() : PyExc_Exception, std::move(text));
}

// Only the start of the text decides: "NOSCRIPT No matching script" becomes a NoScriptError, while
// the same word further on does not count. The text is passed on whole, prefix included.
py::PyError evalsha_error(std::string text) {
  if (text.starts_with(kNoScript)) return no_script_error(std::move(text));
  return response_error(std::move(text));
}

// Runs a script call: the script's text and its keys and arguments.
template <class Run>
Result<Ref> run_script_call(const BoundArguments& args, const ScriptCall& call, Run run) {
  // A str can still fail here, for example when it holds a lone surrogate, which UTF-8 cannot
  // encode.
  Result<std::string_view> text = py::utf8_view(call.text);
  if (!text) return py::fail(std::move(text.error()));
  // split owns the converted arguments and must live until run returns, because the keys and
  // arguments are handed over as spans.
  Result<ScriptArguments> split = script_arguments(args.rest(), call.numkeys);
  if (!split) return py::fail(std::move(split.error()));
  return resolved(run(*text, split->keys(), split->args()));
}

}  // namespace

// Converts every item before splitting, so one bad argument fails the call whichever side it is
// on.
Result<ScriptArguments> script_arguments(std::span<PyObject* const> items, std::uint64_t numkeys) {
  Result<std::vector<store::Bytes>> converted = collect_bytes_args(items);
  if (!converted) return py::fail(std::move(converted.error()));
  // Too large a numkeys is cut to the number of items instead of being refused. With three items,
  // numkeys 2 gives two keys and one argument, and numkeys 5 gives three keys and no arguments.
  // The minimum is taken in 64 bits, before the cast, so a huge value cannot wrap to a small one
  // where size_t is narrower.
  const auto split = static_cast<std::size_t>(std::min<std::uint64_t>(numkeys, converted->size()));
  return ScriptArguments{std::move(*converted), split};
}

// The caller chooses the exception through failure, which is called only when the script failed; a
// good outcome goes to script_reply_to_py.
Result<Ref> script_outcome_to_py(const scripting::ScriptOutcome& outcome,
                                 py::PyError (*failure)(std::string)) {
  if (!outcome) return py::fail(failure(outcome.error()));
  return script_reply_to_py(*outcome);
}

Result<Ref> bool_list(const std::vector<bool>& values) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return py::fail_fetched();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // PyBool_FromLong gives a new reference to True or False and cannot fail, so no null check is
    // needed before the list takes it over.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), PyBool_FromLong(values[i] ? 1 : 0));
  }
  return list;
}

Result<ScriptCall> EvalMethod::convert(const BoundArguments& args) {
  return convert_script_call(args, "script");
}

Result<Ref> EvalMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  return run_script_call(args, typed,
                         [&](std::string_view script, std::span<const store::Bytes> keys,
                             std::span<const store::Bytes> argv) {
                           // With response_error here, an error text starting with NOSCRIPT gets
                           // no special class, unlike in EvalshaMethod.
                           return script_outcome_to_py(
                               scripting::eval(*self.store, script, keys, argv), response_error);
                         });
}

Result<ScriptCall> EvalshaMethod::convert(const BoundArguments& args) {
  return convert_script_call(args, "sha");
}

Result<Ref> EvalshaMethod::run(HalyardObject& self, const BoundArguments& args,
                               const Typed& typed) {
  return run_script_call(args, typed,
                         [&](std::string_view sha, std::span<const store::Bytes> keys,
                             std::span<const store::Bytes> argv) {
                           return script_outcome_to_py(
                               scripting::evalsha(*self.store, sha, keys, argv), evalsha_error);
                         });
}

Result<ScriptLoadMethod::Typed> ScriptLoadMethod::convert(const BoundArguments& args) {
  Result<PyObject*> script = py::typed_argument("script", args.given(0), py::expect_str);
  if (!script) return py::fail(std::move(script.error()));
  return Typed{*script};
}

Result<Ref> ScriptLoadMethod::run(HalyardObject& self, const BoundArguments&, const Typed& typed) {
  Result<std::string_view> script = py::utf8_view(typed.script);
  if (!script) return py::fail(std::move(script.error()));
  // The returned name is given to Python as a str, not as bytes like most store values.
  const std::string name = scripting::script_load(*self.store, *script);
  Ref text =
      Ref::steal(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
  if (!text) return py::fail_fetched();
  return resolved(std::move(text));
}

// All arguments are names, with no fixed one before them, so rest() is read without a convert
// step. They are collected as text, not as bytes, and one that cannot be converted ends the call
// before any lookup.
Result<Ref> ScriptExistsMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<std::vector<std::string>> names = collect_text_args(args.rest());
  if (!names) return py::fail(std::move(names.error()));
  return resolved(bool_list(scripting::script_exists(*self.store, *names)));
}

}  // namespace halyard::lib
