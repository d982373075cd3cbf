// The script operations of a Store: SCRIPT LOAD, SCRIPT EXISTS, EVAL and EVALSHA. They keep
// the Store's script cache (Store::with_scripts) and run scripts on its key space
// (Store::with_key_space), so the store itself knows nothing of scripts.
//
// Threading: plain synchronous calls on any thread. Locks are taken one at a time, in this
// order: the script cache (write for EVAL and SCRIPT LOAD, read for EVALSHA and SCRIPT
// EXISTS), the pub/sub registry's read lock (for the publish handle), the key map's write lock
// for the whole run; the wake-up signals fire after the last is released.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halyard/src/scripting/script_reply.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/store.h"

namespace halyard::scripting {

// Caches the script under its name (the SHA-1 of its bytes as 40 lower-case hex digits) and
// gives the name.
std::string script_load(store::Store& store, std::string_view script);
// Per name, in order: whether the cache holds exactly that name (case-sensitive).
std::vector<bool> script_exists(const store::Store& store, std::span<const std::string> names);
// Caches the script, then runs it with the key map's write lock held for the whole run; the
// wake-up signals its commands call for are fired after the lock is released, whatever the
// outcome. Every failure is the outcome's text.
ScriptOutcome eval(store::Store& store, std::string_view script, std::span<const store::Bytes> keys,
                   std::span<const store::Bytes> args);
// As eval for the cached script of that exact name, which is not cached again; a name not in
// the cache gives "NOSCRIPT No matching script. Use EVAL." and runs nothing.
ScriptOutcome evalsha(store::Store& store, std::string_view name,
                      std::span<const store::Bytes> keys, std::span<const store::Bytes> args);

}  // namespace halyard::scripting
