// Conversions between Lua values and ScriptReply values, and the text forms that script
// arguments and errors take.
//
// Raising: lua_to_reply and render_error call no Lua function that can raise, so they may run
// outside a protected call while C++ objects live in their frames. reply_to_lua pushes
// strings and tables, which raise when memory runs out: call it only from a function that
// runs under lua_pcall and holds no object with a non-trivial destructor.
//
// Threading: the thread that runs the script's Lua state.
#pragma once

#include <lua.hpp>

#include <string>

#include "halyard/src/scripting/script_reply.h"
#include "halyard/src/store/bytes.h"

namespace halyard::scripting {

// Tables nest at most this deep in a reply; deeper nesting (a table that contains itself, for
// one) is refused with kReplyTooDeep.
inline constexpr int kMostReplyDepth = 1000;
inline constexpr char kReplyTooDeep[] = "ERR reply tables nest more than 1000 levels deep";

// The value at `index` as a reply. `err_key` and `ok_key` are stack indices holding the
// strings "err" and "ok"; the tables' keys are read raw, so no metamethod runs.
ScriptOutcome lua_to_reply(lua_State* state, int index, int err_key, int ok_key);

// Pushes the reply as a Lua value (may raise on memory exhaustion).
void reply_to_lua(lua_State* state, const ScriptReply& reply);

// A command argument's bytes: strings as they are, numbers as decimal text, anything else
// empty.
store::Bytes script_arg_to_bytes(lua_State* state, int index);

// The error object at `index` as text (invalid UTF-8 replaced).
std::string render_error(lua_State* state, int index);

}  // namespace halyard::scripting
