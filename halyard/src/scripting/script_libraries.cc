#include "halyard/src/scripting/script_libraries.h"

#include <algorithm>

namespace halyard::scripting {

namespace {

constexpr char kUnpackChunk[] = "=unpack_alias";
constexpr char kUnpackAlias[] = "unpack = unpack or table.unpack";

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

// The searcher for Lua-source modules, compiling text only. Upvalues: the package table and
// the library's own searchpath.
int search_lua_source(lua_State* state) {
  const char* name = luaL_checkstring(state, 1);
  lua_getfield(state, lua_upvalueindex(1), "path");
  if (!lua_isstring(state, -1)) return luaL_error(state, "'package.path' must be a string");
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

}  // namespace

void open_script_libraries(lua_State* state) {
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
  restrict_package(state);
  close_binary_loading(state);
  if (luaL_loadbufferx(state, kUnpackAlias, sizeof kUnpackAlias - 1, kUnpackChunk, "t") != LUA_OK) {
    lua_error(state);
  }
  lua_call(state, 0, 0);
}

}  // namespace halyard::scripting
