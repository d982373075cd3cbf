// The standard libraries of a script's state and the limits set on them.
//
// Threading: the thread that owns the state.
#pragma once

#include <lua.hpp>

namespace halyard::scripting {

// Opens, one at a time, the base library and then coroutine, table, io, os, string, utf8, math
// and package (not debug), and then:
//  - package reads no environment variable, loads no C library (loadlib raises, the C
//    searchers give way to one that refuses) and compiles Lua-source modules as text only;
//  - load, loadfile and dofile compile text only: precompiled chunks are refused;
//  - the global unpack names table.unpack.
// Raises on memory exhaustion: call it under lua_pcall, with no C++ object live in the frame.
void open_script_libraries(lua_State* state);

}  // namespace halyard::scripting
