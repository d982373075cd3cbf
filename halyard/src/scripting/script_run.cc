#include "halyard/src/scripting/script_run.h"

#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "halyard/src/scripting/command_name.h"
#include "halyard/src/scripting/lua_values.h"
#include "halyard/src/scripting/script_libraries.h"
#include "halyard/src/scripting/script_states.h"
#include "halyard/src/scripting/text_memo.h"
#include "halyard/src/store/store_error.h"

namespace halyard::scripting {

namespace {

// Shown in compile errors and tracebacks: "user_script:1: ...".
constexpr char kScriptChunk[] = "=user_script";
constexpr char kReturnPrefix[] = "return ";

// Compiled scripts kept per thread, as dumps of their main functions.
constexpr std::size_t kMostCompiledScripts = 1024;
constexpr std::size_t kMostCompiledBytes = std::size_t{16} << 20;

// Everything a run's host functions share. Lives in run_eval's frame, outside every protected
// call; Lua reaches it through the state's extra space, which threads made during the run copy.
struct RunContext {
  std::string_view script;
  std::span<const store::Bytes> keys;
  std::span<const store::Bytes> args;
  CommandContext command;
  WakeRequests wake;
  // The script's compiled form from an earlier run, or null; when null, the run compiles it
  // and leaves the dump of what it compiled here (empty when dumping failed).
  const std::string* compiled = nullptr;
  std::string dump;
};

RunContext*& context_slot(lua_State* state) {
  return *static_cast<RunContext**>(lua_getextraspace(state));
}

RunContext& context_of(lua_State* state) { return *context_slot(state); }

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
    return {tl::unexpected(store::wrong_number_of_arguments(caller, "")), {}};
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

void set_string_array(lua_State* state, const char* global, std::span<const store::Bytes> items) {
  lua_createtable(state, static_cast<int>(std::min<std::size_t>(items.size(), INT32_MAX)), 0);
  lua_Integer position = 0;
  for (const store::Bytes& item : items) {
    lua_pushlstring(state, item.data(), item.size());
    lua_rawseti(state, -2, ++position);
  }
  lua_setglobal(state, global);
}

void set_redis_table(lua_State* state) {
  lua_createtable(state, 0, 2);
  lua_pushcfunction(state, redis_call);
  lua_setfield(state, -2, "call");
  lua_pushcfunction(state, redis_pcall);
  lua_setfield(state, -2, "pcall");
  lua_setglobal(state, "redis");
}

// What every run's state holds before the run: the libraries and the redis table.
int build_environment(lua_State* state) {
  open_script_libraries(state);
  set_redis_table(state);
  return 0;
}

// A state built anew seeds math.random from the clock; a saved state was seeded when built.
void seed_random(lua_State* state) {
  lua_getglobal(state, LUA_MATHLIBNAME);
  lua_getfield(state, -1, "randomseed");
  lua_call(state, 0, 0);
  lua_pop(state, 1);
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

int write_dump(lua_State*, const void* bytes, std::size_t size, void* dump) noexcept {
  try {
    static_cast<std::string*>(dump)->append(static_cast<const char*>(bytes), size);
    return 0;
  } catch (...) {
    return 1;
  }
}

// The script's main function: the compiled form from an earlier run, else the script
// compiled as "return " and its text, else as its text alone; a new compile is also dumped
// into the context for later runs.
void load_script(lua_State* state, RunContext& context) {
  if (context.compiled != nullptr) {
    // Written by lua_dump of this program's own compile: the one place binary chunks load.
    if (luaL_loadbufferx(state, context.compiled->data(), context.compiled->size(), kScriptChunk,
                         "b") != LUA_OK) {
      lua_error(state);
    }
    return;
  }
  ReturnFormReader reader{context.script};
  if (lua_load(state, read_return_form, &reader, kScriptChunk, "t") != LUA_OK) {
    lua_pop(state, 1);
    if (luaL_loadbufferx(state, context.script.data(), context.script.size(), kScriptChunk, "t") !=
        LUA_OK) {
      lua_error(state);
    }
  }
  if (lua_dump(state, write_dump, &context.dump, 0) != 0) context.dump.clear();
}

// Runs under lua_pcall; gives the script's value and the strings "err" and "ok" that
// lua_to_reply reads tables with.
int run_script_env(lua_State* state) {
  RunContext& context = context_of(state);
  seed_random(state);
  set_string_array(state, "KEYS", context.keys);
  set_string_array(state, "ARGV", context.args);
  load_script(state, context);
  lua_call(state, 0, 1);
  lua_pushliteral(state, "err");
  lua_pushliteral(state, "ok");
  return 3;
}

ScriptOutcome run_in_state(lua_State* state) {
  lua_pushcfunction(state, run_script_env);
  if (lua_pcall(state, 0, 3, 0) != LUA_OK) return tl::unexpected(render_error(state, -1));
  return lua_to_reply(state, -3, -2, -1);
}

// A state from the thread's ScriptStates, closed on every way out of the run (also when
// building the reply runs out of memory).
class RunState {
 public:
  explicit RunState(ScriptStates& states) : states_(states), state_(states.open()) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  ~RunState() {
    if (state_ != nullptr) states_.close(state_);
  }
  lua_State* get() const { return state_; }

 private:
  ScriptStates& states_;
  lua_State* state_;
};

ScriptOutcome run_in_state_of(ScriptStates& states, RunContext& context) {
  const RunState state(states);
  if (state.get() == nullptr) {
    return tl::unexpected(std::string("ERR out of memory while creating the script state"));
  }
  context_slot(state.get()) = &context;
  return run_in_state(state.get());
}

void keep_compiled(TextMemo<std::string>& compiled, RunContext& context) {
  if (context.compiled != nullptr || context.dump.empty()) return;
  try {
    const std::size_t size = context.dump.size();
    compiled.keep(context.script, std::move(context.dump), size);
  } catch (const std::bad_alloc&) {
    // Only the speed of later runs depends on it.
  }
}

}  // namespace

RunResult run_eval(std::string_view script, std::span<const store::Bytes> keys,
                   std::span<const store::Bytes> args, store::KeySpace& data,
                   store::PubSubSender* publish) {
  thread_local ScriptStates states(build_environment);
  thread_local TextMemo<std::string> compiled(kMostCompiledScripts, kMostCompiledBytes);
  RunContext context{script, keys, args, CommandContext{data, publish}, {}, nullptr, {}};
  context.compiled = compiled.find(script);
  ScriptOutcome outcome = run_in_state_of(states, context);
  keep_compiled(compiled, context);
  return {std::move(outcome), context.wake};
}

}  // namespace halyard::scripting
