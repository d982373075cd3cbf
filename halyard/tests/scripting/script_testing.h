// Helpers shared by the scripting tests: replies written as short texts, and a key map on a
// clock that only the test moves, bare or inside a Store.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "halyard/src/scripting/dispatcher.h"
#include "halyard/src/scripting/script_reply.h"
#include "halyard/src/scripting/store_scripts.h"
#include "halyard/tests/store/test_store.h"

namespace halyard::scripting::testing {

using store::testing::ManualClock;

// "\"v\"" for Bulk, "5" for Integer, "nil", "[a, b]", "error: text", "status: text", and
// "failure: text" for a failure text.
inline std::string show(const ScriptReply& reply) {
  switch (reply.kind()) {
    case ScriptReply::Kind::Bulk:
      return "\"" + reply.bulk_bytes().to_string() + "\"";
    case ScriptReply::Kind::Integer:
      return std::to_string(reply.integer_value());
    case ScriptReply::Kind::Array: {
      std::string text = "[";
      for (const ScriptReply& item : reply.items()) {
        if (text.size() > 1) text += ", ";
        text += show(item);
      }
      return text + "]";
    }
    case ScriptReply::Kind::Nil:
      return "nil";
    case ScriptReply::Kind::Error:
      return "error: " + reply.text();
    case ScriptReply::Kind::Status:
      return "status: " + reply.text();
  }
  return "?";
}

inline std::string show(const ScriptOutcome& outcome) {
  return outcome ? show(*outcome) : "failure: " + outcome.error();
}

inline std::vector<store::Bytes> words(std::initializer_list<std::string_view> texts) {
  return store::testing::list(texts);
}

// A key map and a command context on it, for calling the dispatcher directly.
class CommandTest : public ::testing::Test {
 protected:
  // The name is passed as written (upper case); the rest are the arguments.
  std::string run(std::string_view name, std::initializer_list<std::string_view> args = {}) {
    const std::vector<store::Bytes> bytes = words(args);
    return show(run_script_command(name, bytes, context));
  }

  ManualClock clock;
  store::KeySpace data{clock.as_clock()};
  CommandContext context{data, nullptr};
};

// A Store on a clock that only the test moves, for running whole scripts through scripting::eval.
class StoreScriptTest : public ::testing::Test {
 protected:
  std::string eval(std::string_view script) { return show(scripting::eval(store, script, {}, {})); }

  ManualClock clock;
  store::Store store{clock.as_clock()};
};

inline const std::string kWrongTypeError =
    "error: WRONGTYPE Operation against a key holding the wrong kind of value";
inline const std::string kNotIntegerFailure =
    "failure: ERR value is not an integer or out of range";

}  // namespace halyard::scripting::testing
