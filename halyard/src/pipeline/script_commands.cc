/*
 * Carries out the pipeline's script commands and publish. eval and evalsha share run_script and
 * differ only in the scripting function it calls, while loading and looking up scripts go to the
 * scripting layer directly. The store is passed to each of these calls, and the arguments are
 * converted beforehand so that a bad one stops the command early.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/script_methods.h"
#include "halyard/src/pipeline/commands.h"
#include "halyard/src/scripting/store_scripts.h"

namespace halyard::pipeline {

namespace py = platform::python;

namespace {

// eval and evalsha: the script text or name at item 0, numkeys at item 1, then the keys and
// arguments. Every failed run, NOSCRIPT included, is a ResponseError of its text.
template <auto Run>
Result<Ref> run_script(store::Store& store, const EntryArguments& entry) {
  Result<std::string_view> text = str_item(entry, 0);
  if (!text) return py::fail(std::move(text.error()));
  Result<std::size_t> numkeys = item_as(entry, 1, py::to_usize);
  if (!numkeys) return py::fail(std::move(numkeys.error()));
  // numkeys splits the items from 2 onward: with numkeys 1 and the items k, a, b, the keys are k
  // and the arguments are a, b. call owns what keys() and args() hand out, so it must outlive Run.
  Result<lib::ScriptArguments> call = lib::script_arguments(entry.items_from(2), *numkeys);
  if (!call) return py::fail(std::move(call.error()));
  return lib::script_outcome_to_py(Run(store, *text, call->keys(), call->args()),
                                   lib::response_error);
}

}  // namespace

Result<Ref> eval_command(store::Store& store, const EntryArguments& entry) {
  return run_script<&scripting::eval>(store, entry);
}

Result<Ref> evalsha_command(store::Store& store, const EntryArguments& entry) {
  return run_script<&scripting::evalsha>(store, entry);
}

Result<Ref> script_load_command(store::Store& store, const EntryArguments& entry) {
  Result<std::string_view> script = str_item(entry, 0);
  if (!script) return py::fail(std::move(script.error()));
  const std::string name = scripting::script_load(store, *script);
  // PyUnicode_FromStringAndSize copies the characters, so the local name may go away on return. It
  // gives null on failure, which is why the result passes through checked.
  return lib::checked(
      PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

Result<Ref> script_exists_command(store::Store& store, const EntryArguments& entry) {
  // Every item is a script name, and one that fails to convert fails the whole command before any
  // lookup.
  Result<std::vector<std::string>> names = lib::collect_text_args(entry.items_from(0));
  if (!names) return py::fail(std::move(names.error()));
  return lib::bool_list(scripting::script_exists(store, *names));
}

Result<Ref> publish_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(2); !held) return py::fail(std::move(held.error()));
  Result<store::Bytes> channel = lib::extract_bytes(entry[0]);
  if (!channel) return py::fail(std::move(channel.error()));
  Result<store::Bytes> message = lib::extract_bytes(entry[1]);
  if (!message) return py::fail(std::move(message.error()));
  // The result goes straight to int_object, without reply.
  return lib::int_object(store.publish(*channel, *message));
}

}  // namespace halyard::pipeline
