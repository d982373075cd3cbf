// The Lua states that script runs get: each one exactly as it was when just built.
//
// Building a state (the libraries, their limits, the host functions) costs far more than a
// short script's run. So each thread builds one state once, in a StateArena, and saves the
// arena; every later run gets the saved copy put back, which is that same state, byte for
// byte, with nothing of an earlier run in it. A run closes its state as usual (finalizers
// run, files the script opened are closed) before the copy is put back for the next one.
// When the saved state is in use, or could not be saved, a state is built anew instead.
//
// Threading: one ScriptStates per thread.
#pragma once

#include <lua.hpp>

#include "halyard/src/scripting/state_arena.h"

namespace halyard::scripting {

class ScriptStates {
 public:
  // `build` sets a new state up; it runs under lua_pcall and may raise.
  explicit ScriptStates(lua_CFunction build);
  ScriptStates(const ScriptStates&) = delete;
  ScriptStates& operator=(const ScriptStates&) = delete;

  // A state as `build` left it; null when memory ran out. Hand it back to `close`.
  lua_State* open();
  void close(lua_State* state) noexcept;

 private:
  // Builds the state in the arena and saves the arena; false when that failed.
  bool build_saved();
  lua_State* build_on_heap();
  // Runs `build_` in the state; false when it raised (the state is then closed).
  bool built(lua_State* state);

  lua_CFunction build_;
  StateArena arena_;
  // The state that the arena's saved copy holds; null until it is saved.
  lua_State* saved_ = nullptr;
  bool saved_in_use_ = false;
  // Cleared when the arena has no block or a built state did not fit in it; every state is
  // then built anew.
  bool arena_serves_ = true;
};

}  // namespace halyard::scripting
