#include "halyard/src/scripting/store_scripts.h"

#include <optional>
#include <utility>

#include "halyard/src/scripting/script_name.h"
#include "halyard/src/scripting/script_run.h"

namespace halyard::scripting {

namespace {

ScriptOutcome run_script(store::Store& store, std::string_view script,
                         std::span<const store::Bytes> keys, std::span<const store::Bytes> args) {
  store::PubSubSender publish = store.publish_handle();
  RunResult run = store.with_key_space(
      [&](store::KeySpace& data) { return run_eval(script, keys, args, data, &publish); });
  if (run.wake.stream) store.stream_wakeup()->fire();
  if (run.wake.list) store.list_wakeup()->fire();
  return std::move(run.outcome);
}

}  // namespace

std::string script_load(store::Store& store, std::string_view script) {
  std::string name = script_sha1_hex(script);
  store.with_scripts([&](store::ScriptCache& scripts) {
    // try_emplace copies the name and the text only for a new name. A cached name holds this
    // very text (the name is its SHA-1), so the assignment runs only if two texts shared one.
    const auto [it, added] = scripts.try_emplace(name, script);
    if (!added && it->second != script) it->second = script;
  });
  return name;
}

std::vector<bool> script_exists(const store::Store& store, std::span<const std::string> names) {
  return store.with_scripts_shared([&](const store::ScriptCache& scripts) {
    std::vector<bool> found;
    found.reserve(names.size());
    for (const std::string& name : names) found.push_back(scripts.contains(name));
    return found;
  });
}

ScriptOutcome eval(store::Store& store, std::string_view script, std::span<const store::Bytes> keys,
                   std::span<const store::Bytes> args) {
  // Cached before it is compiled: a script that fails still has its name in the cache.
  script_load(store, script);
  return run_script(store, script, keys, args);
}

ScriptOutcome evalsha(store::Store& store, std::string_view name,
                      std::span<const store::Bytes> keys, std::span<const store::Bytes> args) {
  std::optional<std::string> source = store.with_scripts_shared(
      [&](const store::ScriptCache& scripts) -> std::optional<std::string> {
        const auto it = scripts.find(name);
        if (it == scripts.end()) return std::nullopt;
        return it->second;
      });
  if (!source) return tl::unexpected(std::string("NOSCRIPT No matching script. Use EVAL."));
  return run_script(store, *source, keys, args);
}

}  // namespace halyard::scripting
