/*
 * Hands out Lua states: one built in an arena, saved and restored for each open, or a new heap
 * state while that one is in use or can't be had. close makes the saved one available again.
 */
#include "halyard/src/scripting/script_states.h"

#include <cstdlib>

namespace halyard::scripting {

namespace {

void* heap_allocate(void*, void* block, std::size_t, std::size_t size) noexcept {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

}  // namespace

ScriptStates::ScriptStates(lua_CFunction build) : build_(build), arena_serves_(arena_.usable()) {}

lua_State* ScriptStates::open() {
  // The in-use test comes first: restoring the arena under a running script would overwrite its
  // state.
  if (saved_in_use_ || !arena_serves_ || (saved_ == nullptr && !build_saved())) {
    return build_on_heap();
  }
  arena_.restore();
  saved_in_use_ = true;
  return saved_;
}

void ScriptStates::close(lua_State* state) noexcept {
  lua_close(state);
  if (state == saved_) saved_in_use_ = false;
}

bool ScriptStates::built(lua_State* state) {
  lua_pushcfunction(state, build_);
  if (lua_pcall(state, 0, 0, 0) == LUA_OK) return true;
  // Closed here, so callers must not close it again.
  lua_close(state);
  return false;
}

bool ScriptStates::build_saved() {
  arena_.clear();
  lua_State* state = lua_newstate(StateArena::allocate, &arena_);
  if (state == nullptr || !built(state)) return false;
  // What building left behind is not worth copying for every run.
  lua_gc(state, LUA_GCCOLLECT);
  if (!arena_.all_inside()) {
    // Gives up on the arena for good, while a failed save leaves the next open free to try again.
    arena_serves_ = false;
    lua_close(state);
    return false;
  }
  if (!arena_.save()) {
    lua_close(state);
    return false;
  }
  saved_ = state;
  return true;
}

lua_State* ScriptStates::build_on_heap() {
  lua_State* state = lua_newstate(heap_allocate, nullptr);
  if (state == nullptr || !built(state)) return nullptr;
  return state;
}

}  // namespace halyard::scripting
