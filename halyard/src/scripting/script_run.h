// One script run: a Lua state as newly built, with the standard libraries (script_libraries.h),
// redis.call and redis.pcall, given KEYS and ARGV; the script's text run in it; its value
// turned into a ScriptReply; the state closed. Nothing of one run is seen by the next: each
// thread puts its saved, just-built state back for every run (script_states.h). A script
// compiled once is kept per thread as the dump of its function, which later runs load instead
// of compiling the text again; the dump keeps the debug information, so errors read the same.
//
// Raising rule. Lua reports errors by a long jump that skips C++ destructors, so:
//  - a function that Lua calls, or that runs under lua_pcall, keeps no object with a
//    non-trivial destructor in its frame while it calls a Lua function that may raise; the
//    C++ data it needs lives in a frame outside the protected call and is reached through a
//    light userdata;
//  - C++ work (argument collection, the command itself) runs in ordinary functions that call
//    only Lua functions that never raise, catch every C++ exception, and have returned (their
//    objects destroyed) before the host function raises;
//  - whatever may raise (opening libraries, making tables and strings) runs under lua_pcall.
//
// Threading: runs on the calling thread, which holds the key map's write lock.
#pragma once

#include <span>
#include <string_view>

#include "halyard/src/scripting/dispatcher.h"
#include "halyard/src/scripting/script_reply.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/key_space.h"
#include "halyard/src/store/pubsub.h"

namespace halyard::scripting {

struct RunResult {
  ScriptOutcome outcome;
  // Given back with a failed outcome as well.
  WakeRequests wake;
};

// Takes the state, runs the script with the keys as KEYS and the arguments as ARGV, closes
// the state. The key map is lent for the run; `publish` may be null (nothing is published).
RunResult run_eval(std::string_view script, std::span<const store::Bytes> keys,
                   std::span<const store::Bytes> args, store::KeySpace& data,
                   store::PubSubSender* publish);

}  // namespace halyard::scripting
