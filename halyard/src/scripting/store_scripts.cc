// The Store's script operations: SCRIPT LOAD, SCRIPT EXISTS, EVAL and EVALSHA. Locks are taken
// one at a time, in this order: the script cache (write for EVAL and SCRIPT LOAD, read for
// EVALSHA and SCRIPT EXISTS), the pub/sub registry's read lock (for the publish handle), the
// key map's write lock for the whole run; the wake-up signals fire after the last is released.
#include "halyard/src/scripting/script_name.h"
#include "halyard/src/scripting/script_run.h"
#include "halyard/src/store/store.h"

namespace halyard::store {

std::string Store::script_load(std::string_view script) {
  std::string name = scripting::script_sha1_hex(script);
  with_scripts([&](ScriptCache& scripts) {
    // A name already cached holds this very text; it is not copied again.
    const auto [it, added] = scripts.try_emplace(name, script);
    if (!added && it->second != script) it->second = script;
  });
  return name;
}

std::vector<bool> Store::script_exists(std::span<const std::string> names) const {
  return with_scripts_shared([&](const ScriptCache& scripts) {
    std::vector<bool> found;
    found.reserve(names.size());
    for (const std::string& name : names) found.push_back(scripts.contains(name));
    return found;
  });
}

scripting::ScriptOutcome Store::eval(std::string_view script, std::span<const Bytes> keys,
                                     std::span<const Bytes> args) {
  // Cached before it is compiled: a script that fails still has its name in the cache.
  script_load(script);
  return run_script(script, keys, args);
}

scripting::ScriptOutcome Store::evalsha(std::string_view name, std::span<const Bytes> keys,
                                        std::span<const Bytes> args) {
  std::optional<std::string> source =
      with_scripts_shared([&](const ScriptCache& scripts) -> std::optional<std::string> {
        const auto it = scripts.find(name);
        if (it == scripts.end()) return std::nullopt;
        return it->second;
      });
  if (!source) return tl::unexpected(std::string("NOSCRIPT No matching script. Use EVAL."));
  return run_script(*source, keys, args);
}

scripting::ScriptOutcome Store::run_script(std::string_view script, std::span<const Bytes> keys,
                                           std::span<const Bytes> args) {
  PubSubSender publish = publish_handle();
  scripting::RunResult run = with_key_space(
      [&](KeySpace& data) { return scripting::run_eval(script, keys, args, data, &publish); });
  if (run.wake.stream) stream_wakeup_->fire();
  if (run.wake.list) list_wakeup_->fire();
  return std::move(run.outcome);
}

}  // namespace halyard::store
