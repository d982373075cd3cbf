#include "halyard/src/scripting/script_run.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halyard/src/scripting/command_name.h"
#include "halyard/src/scripting/lua_values.h"

namespace halyard::scripting {

namespace {

// Shown in compile errors and tracebacks: "user_script:1: ...".
constexpr char kScriptChunk[] = "=user_script";
constexpr char kUnpackChunk[] = "=unpack_alias";
constexpr char kUnpackAlias[] = "unpack = unpack or table.unpack";
constexpr char kReturnPrefix[] = "return ";

// Everything the run's host functions share. Lives in run_eval's frame, outside every
// protected call; Lua reaches it through a light userdata.
struct RunContext {
  std::string_view script;
  std::span<const store::Bytes> keys;
  std::span<const store::Bytes> args;
  CommandContext command;
  WakeRequests wake;
};

RunContext& context_of(lua_State* state) {
  return *static_cast<RunContext*>(lua_touserdata(state, lua_upvalueindex(1)));
}

void* allocate(void*, void* block, std::size_t, std::size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

// ---- Pushing a command's answer (runs under lua_pcall) ----

// What push_answer pushes: the reply, or the failure text as a string or as {err = text}.
struct Answer {
  const ScriptReply* reply = nullptr;
  const std::string* failure = nullptr;
  bool failure_as_table = false;
};

int push_answer(lua_State* state) {
  const auto& answer = *static_cast<const Answer*>(lua_touserdata(state, 1));
  if (answer.reply != nullptr) {
    reply_to_lua(state, *answer.reply);
  } else if (answer.failure_as_table) {
    lua_createtable(state, 0, 1);
    lua_pushlstring(state, answer.failure->data(), answer.failure->size());
    lua_setfield(state, -2, "err");
  } else {
    lua_pushlstring(state, answer.failure->data(), answer.failure->size());
  }
  return 1;
}

// Pushes the answer through a protected call; a memory error leaves its message instead.
bool push_protected(lua_State* state, const Answer& answer) {
  lua_pushcfunction(state, push_answer);
  lua_pushlightuserdata(state, const_cast<Answer*>(&answer));
  return lua_pcall(state, 1, 1, 0) == LUA_OK;
}

// ---- redis.call and redis.pcall ----

// The command's failure text: a frame refusal, the dispatcher's text, or an Error reply's.
std::optional<std::string> failure_of(CallResult& result) {
  if (!result.outcome) return std::move(result.outcome.error());
  if (result.outcome->is_error()) return result.outcome->text();
  return std::nullopt;
}

CallResult call_command(lua_State* state, const char* caller) {
  const int count = lua_gettop(state);
  if (count == 0) {
    return {tl::unexpected("ERR wrong number of arguments for '" + std::string(caller) + "'"), {}};
  }
  if (lua_type(state, 1) != LUA_TSTRING) {
    return {tl::unexpected(std::string("ERR first argument must be a string")), {}};
  }
  std::size_t length = 0;
  const char* name_bytes = lua_tolstring(state, 1, &length);
  const std::string name = upper_case_command_name({name_bytes, length});
  std::vector<store::Bytes> args;
  args.reserve(static_cast<std::size_t>(count - 1));
  for (int i = 2; i <= count; ++i) args.push_back(script_arg_to_bytes(state, i));
  return script_call(name, args, context_of(state).command);
}

// The whole call in C++: leaves one value on the stack (the reply, {err = text} for the
// protected form, or the text to raise) and tells whether to raise it. Every C++ object here
// is gone by the time the host function raises.
bool answer_call(lua_State* state, bool protected_form) {
  const char* caller = protected_form ? "redis.pcall" : "redis.call";
  CallResult result = call_command(state, caller);
  std::optional<std::string> failure = failure_of(result);
  if (!failure) context_of(state).wake.add(result.wake);
  Answer answer;
  if (failure) {
    answer.failure = &*failure;
    answer.failure_as_table = protected_form;
  } else {
    answer.reply = &*result.outcome;
  }
  const bool pushed = push_protected(state, answer);
  return !pushed || (failure && !protected_form);
}

// answer_call with no C++ exception let through to Lua: one that escapes the command is
// raised as a Lua error with a fixed text, also from redis.pcall.
bool answer_call_guarded(lua_State* state, bool protected_form) noexcept {
  static const std::string kFault = "ERR the command failed inside the host";
  try {
    return answer_call(state, protected_form);
  } catch (...) {
    Answer answer;
    answer.failure = &kFault;
    push_protected(state, answer);
    return true;
  }
}

int redis_call(lua_State* state) {
  if (answer_call_guarded(state, false)) return lua_error(state);
  return 1;
}

int redis_pcall(lua_State* state) {
  if (answer_call_guarded(state, true)) return lua_error(state);
  return 1;
}

// ---- The environment (runs under lua_pcall) ----

int refuse_loadlib(lua_State* state) {
  return luaL_error(state, "loading C libraries is not allowed");
}

int refuse_c_module(lua_State* state) {
  lua_pushliteral(state, "C modules can't be loaded");
  return 1;
}

// The base library's load and loadfile, kept as the upvalue, called with the mode argument at
// `mode_index` made "t". The arguments are checked here first, so that errors name the
// function the script called.
int call_in_text_mode(lua_State* state, int mode_index) {
  lua_settop(state, std::max(lua_gettop(state), mode_index));
  lua_pushliteral(state, "t");
  lua_replace(state, mode_index);
  lua_pushvalue(state, lua_upvalueindex(1));
  lua_insert(state, 1);
  lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
  return lua_gettop(state);
}

// load(chunk [, chunkname [, mode [, env]]])
int load_text_only(lua_State* state) {
  if (lua_type(state, 1) != LUA_TSTRING) luaL_checktype(state, 1, LUA_TFUNCTION);
  luaL_optstring(state, 2, nullptr);
  luaL_optstring(state, 3, nullptr);
  return call_in_text_mode(state, 3);
}

// loadfile([filename [, mode [, env]]])
int loadfile_text_only(lua_State* state) {
  luaL_optstring(state, 1, nullptr);
  luaL_optstring(state, 2, nullptr);
  return call_in_text_mode(state, 2);
}

int dofile_results(lua_State* state, int, lua_KContext) { return lua_gettop(state) - 1; }

// dofile([filename]): the file (standard input without a name) compiled as text and run; its
// results are returned and its errors raised.
int dofile_text_only(lua_State* state) {
  const char* name = luaL_optstring(state, 1, nullptr);
  lua_settop(state, 1);
  if (luaL_loadfilex(state, name, "t") != LUA_OK) return lua_error(state);
  lua_callk(state, 0, LUA_MULTRET, 0, dofile_results);
  return dofile_results(state, LUA_OK, 0);
}

void replace_with_text_only(lua_State* state, const char* name, lua_CFunction replacement) {
  lua_getglobal(state, name);
  lua_pushcclosure(state, replacement, 1);
  lua_setglobal(state, name);
}

// Precompiled chunks are refused wherever a script can compile code.
void close_binary_loading(lua_State* state) {
  replace_with_text_only(state, "load", load_text_only);
  replace_with_text_only(state, "loadfile", loadfile_text_only);
  lua_pushcfunction(state, dofile_text_only);
  lua_setglobal(state, "dofile");
}

void open_libraries(lua_State* state) {
  // package then takes its search paths from the built-in defaults, never from the process
  // environment.
  lua_pushboolean(state, 1);
  lua_setfield(state, LUA_REGISTRYINDEX, "LUA_NOENV");
  const luaL_Reg libraries[] = {
      {LUA_GNAME, luaopen_base},          {LUA_COLIBNAME, luaopen_coroutine},
      {LUA_TABLIBNAME, luaopen_table},    {LUA_IOLIBNAME, luaopen_io},
      {LUA_OSLIBNAME, luaopen_os},        {LUA_STRLIBNAME, luaopen_string},
      {LUA_UTF8LIBNAME, luaopen_utf8},    {LUA_MATHLIBNAME, luaopen_math},
      {LUA_LOADLIBNAME, luaopen_package},
  };
  for (const luaL_Reg& library : libraries) {
    luaL_requiref(state, library.name, library.func, 1);
    lua_pop(state, 1);
  }
}

// The searcher for Lua-source modules, compiling text only. Upvalues: the package table and
// the library's own searchpath.
int search_lua_source(lua_State* state) {
  const char* name = luaL_checkstring(state, 1);
  lua_getfield(state, lua_upvalueindex(1), "path");
  if (lua_type(state, -1) != LUA_TSTRING)
    return luaL_error(state, "'package.path' must be a string");
  lua_pushvalue(state, lua_upvalueindex(2));
  lua_pushvalue(state, 1);
  lua_pushvalue(state, -3);
  lua_call(state, 2, 2);
  if (lua_isnil(state, -2)) return 1;  // the "no file" list
  lua_pop(state, 1);
  const char* file = lua_tostring(state, -1);
  if (luaL_loadfilex(state, file, "t") != LUA_OK) {
    return luaL_error(state, "error loading module '%s' from file '%s':\n\t%s", name, file,
                      lua_tostring(state, -1));
  }
  lua_insert(state, -2);
  return 2;  // the loader and the file's name
}

// package keeps its preload searcher and searches Lua sources as text only; the two C
// searchers give way to one that refuses, and loadlib raises.
void restrict_package(lua_State* state) {
  lua_getglobal(state, LUA_LOADLIBNAME);
  lua_pushcfunction(state, refuse_loadlib);
  lua_setfield(state, -2, "loadlib");
  lua_getfield(state, -1, "searchers");
  lua_pushvalue(state, -2);
  lua_getfield(state, -1, "searchpath");
  lua_pushcclosure(state, search_lua_source, 2);
  lua_rawseti(state, -2, 2);
  lua_pushcfunction(state, refuse_c_module);
  lua_rawseti(state, -2, 3);
  lua_pushnil(state);
  lua_rawseti(state, -2, 4);
  lua_pop(state, 2);
}

void set_string_array(lua_State* state, const char* global, std::span<const store::Bytes> items) {
  lua_createtable(state, static_cast<int>(std::min<std::size_t>(items.size(), INT32_MAX)), 0);
  lua_Integer position = 0;
  for (const store::Bytes& item : items) {
    lua_pushlstring(state, item.data(), item.size());
    lua_rawseti(state, -2, ++position);
  }
  lua_setglobal(state, global);
}

void set_redis_table(lua_State* state, RunContext& context) {
  lua_createtable(state, 0, 2);
  lua_pushlightuserdata(state, &context);
  lua_pushcclosure(state, redis_call, 1);
  lua_setfield(state, -2, "call");
  lua_pushlightuserdata(state, &context);
  lua_pushcclosure(state, redis_pcall, 1);
  lua_setfield(state, -2, "pcall");
  lua_setglobal(state, "redis");
}

// Feeds "return " and then the script to the compiler, without joining them in a buffer.
struct ReturnFormReader {
  std::string_view script;
  int piece = 0;
};

const char* read_return_form(lua_State*, void* data, std::size_t* size) {
  auto& reader = *static_cast<ReturnFormReader*>(data);
  switch (reader.piece++) {
    case 0:
      *size = sizeof kReturnPrefix - 1;
      return kReturnPrefix;
    case 1:
      *size = reader.script.size();
      return reader.script.data();
    default:
      *size = 0;
      return nullptr;
  }
}

// The script compiled as "return " and its text, else as its text alone.
void load_script(lua_State* state, std::string_view script) {
  ReturnFormReader reader{script};
  if (lua_load(state, read_return_form, &reader, kScriptChunk, "t") == LUA_OK) return;
  lua_pop(state, 1);
  if (luaL_loadbufferx(state, script.data(), script.size(), kScriptChunk, "t") != LUA_OK) {
    lua_error(state);
  }
}

// Runs under lua_pcall with the context as its one argument; gives the script's value and
// the strings "err" and "ok" that lua_to_reply reads tables with.
int run_script_env(lua_State* state) {
  auto& context = *static_cast<RunContext*>(lua_touserdata(state, 1));
  open_libraries(state);
  restrict_package(state);
  close_binary_loading(state);
  set_string_array(state, "KEYS", context.keys);
  set_string_array(state, "ARGV", context.args);
  set_redis_table(state, context);
  if (luaL_loadbufferx(state, kUnpackAlias, sizeof kUnpackAlias - 1, kUnpackChunk, "t") != LUA_OK) {
    lua_error(state);
  }
  lua_call(state, 0, 0);
  load_script(state, context.script);
  lua_call(state, 0, 1);
  lua_pushliteral(state, "err");
  lua_pushliteral(state, "ok");
  return 3;
}

ScriptOutcome run_in_state(lua_State* state, RunContext& context) {
  lua_pushcfunction(state, run_script_env);
  lua_pushlightuserdata(state, &context);
  if (lua_pcall(state, 1, 3, 0) != LUA_OK) return tl::unexpected(render_error(state, -1));
  return lua_to_reply(state, -3, -2, -1);
}

}  // namespace

RunResult run_eval(std::string_view script, std::span<const store::Bytes> keys,
                   std::span<const store::Bytes> args, store::KeySpace& data,
                   store::PubSubSender* publish) {
  RunContext context{script, keys, args, CommandContext{data, publish}, {}};
  // Closed on every way out, also when building the reply runs out of memory.
  const std::unique_ptr<lua_State, void (*)(lua_State*)> state(lua_newstate(allocate, nullptr),
                                                               lua_close);
  if (state == nullptr) {
    return {tl::unexpected(std::string("ERR out of memory while creating the script state")), {}};
  }
  ScriptOutcome outcome = run_in_state(state.get(), context);
  return {std::move(outcome), context.wake};
}

}  // namespace halyard::scripting
