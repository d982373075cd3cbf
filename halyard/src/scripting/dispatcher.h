// The script command dispatcher: every redis.call and redis.pcall of a running script ends
// here. It finds the command by its upper-cased name in one static table of {name, argument
// count rule, wake-up rule, handler}, refuses unknown names and broken counts in the shared
// frame, and carries the command out directly on the key map that the run holds locked.
//
// Threading: runs on the thread of the script's run, which holds the key map's write lock for
// the whole run; one command at a time. PUBLISH only sends on the broadcast channel, which is
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "halyard/src/scripting/script_reply.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/key_space.h"
#include "halyard/src/store/pubsub.h"
#include "halyard/src/store/stream.h"

namespace halyard::scripting {

// The wake-up signals that one command, or a whole run, calls for. Once set, a request stays
// set for the rest of the run.
struct WakeRequests {
  bool stream = false;
  bool list = false;

  void add(WakeRequests other) {
    stream = stream || other.stream;
    list = list || other.list;
  }
  friend bool operator==(const WakeRequests&, const WakeRequests&) = default;
};

// What a command works on: the locked key map, the run's publish handle (absent only in
// tests that publish nothing) and the wall clock that automatic stream ids are made from
// (absent: the system clock).
struct CommandContext {
  store::KeySpace& data;
  store::PubSubSender* publish = nullptr;
  const store::WallClockMs* wall_clock = nullptr;
};

// The outcome of one command and the wake-up requests it makes.
struct CallResult {
  ScriptOutcome outcome;
  WakeRequests wake;
};

// run_script_command, then the wake-up requests that the name and the outcome call for.
// `name` is already upper-cased.
CallResult script_call(std::string_view name, std::span<const store::Bytes> args,
                       CommandContext& context);

// Finds the command, checks the count and carries it out.
ScriptOutcome run_script_command(std::string_view name, std::span<const store::Bytes> args,
                                 CommandContext& context);

// The names the table holds, in its order.
std::span<const std::string_view> script_command_names();

}  // namespace halyard::scripting
