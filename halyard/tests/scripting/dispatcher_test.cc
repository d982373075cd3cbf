// The dispatcher's shared frame: refused names, unknown names, count rules, wake-up requests.
#include "halyard/src/scripting/dispatcher.h"

#include <string>

#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

using DispatcherTest = CommandTest;

// The cast to unsigned char comes first because std::tolower is undefined for a negative char
// other than EOF, which a plain char may be.
std::string lower(std::string_view name) {
  std::string text(name);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The names come from the dispatcher's own list, so a command added there is covered here without
// an edit. It must need at least one argument, or this test fails.
TEST_F(DispatcherTest, EveryCommandRefusesZeroArgumentsWithItsLowerCaseName) {
  for (const std::string_view name : script_command_names()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(name), "error: ERR wrong number of arguments for '" + lower(name) + "' command");
  }
}

// The call with no arguments gets the same refusal as the one with two, so the refusal comes
// before the count rule. In the other order the first call would report a wrong number of
// arguments.
TEST_F(DispatcherTest, BlockingCommandsAreRefusedBeforeAnythingElse) {
  for (const std::string_view name : {"BLPOP", "BRPOP", "BLMOVE"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(name), "error: ERR This Redis command is not allowed from script");
    EXPECT_EQ(run(name, {"k", "0"}), "error: ERR This Redis command is not allowed from script");
  }
}

// The match is exact: lower-case "get" is unknown here, so the caller has to upper-case a name
// first. The list also holds the empty name, a known name with one letter more, and two of 17
// letters.
TEST_F(DispatcherTest, UnknownNamesKeepTheirUpperCaseForm) {
  for (const std::string_view name :
       {"FOO", "AB", "G", "", "ABCDEFGHIJKLMNOPQ", "get", "GETX", "HSETALLTHETHINGSX"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(name, {"k"}), "error: ERR unknown command '" + std::string(name) + "'");
  }
}

// HSET takes a key and then whole pairs, so 3 or 5 arguments pass while 2 or 4 do not. The cases
// share one map: the final HSET replies 2 because the refused calls before it stored neither f nor
// g.
TEST_F(DispatcherTest, CountRules) {
  struct Case {
    std::string_view name;
    std::initializer_list<std::string_view> args;
    std::string expected;
  };
  const Case cases[] = {
      {"GET", {"a", "b"}, "error: ERR wrong number of arguments for 'get' command"},
      {"HSET", {"h", "f"}, "error: ERR wrong number of arguments for 'hset' command"},
      {"HSET", {"h", "f", "v", "g"}, "error: ERR wrong number of arguments for 'hset' command"},
      {"HSET", {"h", "f", "v", "g", "w"}, "2"},
      {"SET", {"k"}, "error: ERR wrong number of arguments for 'set' command"},
      {"PUBLISH", {"c", "m", "x"}, "error: ERR wrong number of arguments for 'publish' command"},
      {"HINCRBY", {"h", "f"}, "error: ERR wrong number of arguments for 'hincrby' command"},
      {"DEL", {"a", "b", "c"}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.args.size()));
    EXPECT_EQ(run(c.name, c.args), c.expected);
  }
}

// SET leaves a string under k, so HSET then fails on its count and SADD on the kind of value.
// Successful and failed calls alike must leave both wake-up flags unset.
TEST_F(DispatcherTest, KeyHashSetAndUnknownCommandsMakeNoWakeUpRequests) {
  const std::vector<store::Bytes> args = words({"k", "v"});
  for (const std::string_view name : {"SET", "HSET", "SADD", "PUBLISH", "NOPE"}) {
    SCOPED_TRACE(name);
    const CallResult result = script_call(name, args, context);
    EXPECT_EQ(result.wake, WakeRequests{});
  }
}

}  // namespace
}  // namespace halyard::scripting::testing
