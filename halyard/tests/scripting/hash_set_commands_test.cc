// Script commands on hashes and sets, run through the dispatcher.
#include <algorithm>
#include <chrono>

#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

using namespace std::chrono_literals;

using HashSetCommandsTest = CommandTest;

// The Bulk items of an Array reply, sorted: map order is unspecified.
std::vector<std::string> sorted_items(const ScriptOutcome& outcome) {
  // The outcome must hold a reply and its items must be Bulk, since neither is checked here.
  // Fields and values of HGETALL end up mixed in one sorted list, so this cannot show which value
  // belongs to which field.
  std::vector<std::string> items;
  for (const ScriptReply& item : outcome->items()) items.push_back(item.bulk_bytes().to_string());
  std::sort(items.begin(), items.end());
  return items;
}

// Gives the reply itself where the fixture's run gives its text, so that a test can sort or pair
// the items. The words stay in a local until the command has returned.
ScriptOutcome call(CommandContext& context, std::string_view name,
                   std::initializer_list<std::string_view> args) {
  const std::vector<store::Bytes> bytes = words(args);
  return run_script_command(name, bytes, context);
}

// The second HSET overwrites a and adds c, so it replies 1, the number of new fields. HDEL names a
// twice and zz, which is not there, and still counts one removal.
TEST_F(HashSetCommandsTest, HashFieldsAndValues) {
  EXPECT_EQ(run("HSET", {"h", "a", "1", "b", "2"}), "2");
  EXPECT_EQ(run("HSET", {"h", "a", "9", "c", "3"}), "1");
  EXPECT_EQ(run("HGET", {"h", "a"}), "\"9\"");
  EXPECT_EQ(run("HGET", {"h", "zz"}), "nil");
  EXPECT_EQ(run("HGET", {"nope", "a"}), "nil");
  EXPECT_EQ(run("HEXISTS", {"h", "b"}), "1");
  EXPECT_EQ(run("HEXISTS", {"h", "zz"}), "0");
  EXPECT_EQ(sorted_items(call(context, "HGETALL", {"h"})),
            (std::vector<std::string>{"2", "3", "9", "a", "b", "c"}));
  EXPECT_EQ(sorted_items(call(context, "HVALS", {"h"})), (std::vector<std::string>{"2", "3", "9"}));
  EXPECT_EQ(run("HDEL", {"h", "a", "a", "zz"}), "1");
}

// Checks what sorting hides: each field is directly followed by its own value. The names are built
// for it, so f2 must be followed by "v" plus "2".
TEST_F(HashSetCommandsTest, HgetallPairsFieldsWithTheirValues) {
  run("HSET", {"h", "f1", "v1", "f2", "v2"});
  const ScriptOutcome all = call(context, "HGETALL", {"h"});
  // Stops the test on a wrong size, since the loop below reads items up to index 3.
  ASSERT_EQ(all->items().size(), 4u);
  for (std::size_t i = 0; i < 4; i += 2) {
    const std::string field = all->items()[i].bulk_bytes().to_string();
    EXPECT_EQ(all->items()[i + 1].bulk_bytes().to_string(), "v" + field.substr(1));
  }
}

// Removing the last field keeps the key with an empty hash, so EXISTS still gives 1. Lists behave
// differently: their key goes with the last element.
TEST_F(HashSetCommandsTest, AnEmptiedHashStaysUnderItsKey) {
  run("HSET", {"h", "f", "v"});
  EXPECT_EQ(run("HDEL", {"h", "f"}), "1");
  EXPECT_EQ(run("HGETALL", {"h"}), "[]");
  EXPECT_EQ(run("EXISTS", {"h"}), "1");
}

// The cases run in order on one map and build on each other: new goes from absent to 7, then by
// -10 to -3. The field top refuses +1 at the 64-bit maximum and keeps its value, which the next
// case then lowers by one.
TEST_F(HashSetCommandsTest, Hincrby) {
  const std::string max = "9223372036854775807";
  run("HSET", {"h", "text", "abc", "top", max, "spaced", " 7"});
  struct Case {
    std::initializer_list<std::string_view> args;
    std::string reply;
    std::string stored;
  };
  const Case cases[] = {
      {{"h", "new", "7"}, "7", "7"},
      {{"h", "new", "-10"}, "-3", "-3"},
      {{"h", "text", "5"}, "error: ERR hash value is not an integer", "abc"},
      {{"h", "spaced", "1"}, "error: ERR hash value is not an integer", " 7"},
      {{"h", "top", "1"}, "error: ERR increment or decrement would overflow", max},
      {{"h", "top", "-1"}, "9223372036854775806", "9223372036854775806"},
      {{"fresh", "f", "+2"}, "2", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(run("HINCRBY", c.args), c.reply);
    // An initializer_list has no operator[], so the key and field are read through its begin
    // pointer.
    const auto* args = c.args.begin();
    EXPECT_EQ(run("HGET", {args[0], args[1]}), "\"" + c.stored + "\"");
  }
}

// The increment is parsed before the key is looked up: s holds a string, yet a bad increment gives
// the integer error and not the wrong-type one. 9223372036854775808 is one above the signed 64-bit
// maximum.
TEST_F(HashSetCommandsTest, HincrbyRefusesBadIncrementsBeforeLookingAtTheKey) {
  run("SET", {"s", "v"});
  for (const std::string_view bad : {"1.5", "", "-", "9223372036854775808", " 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(run("HINCRBY", {"s", "f", bad}), kNotIntegerFailure);
    EXPECT_EQ(run("HINCRBY", {"missing", "f", bad}), kNotIntegerFailure);
  }
  // A refused increment must not leave an empty hash behind.
  EXPECT_EQ(data.find("missing"), nullptr);
  EXPECT_EQ(run("HINCRBY", {"s", "f", "1"}), kWrongTypeError);
}

// A member repeated within one SADD counts once, so a, b, a gives 2. The emptied set stays under
// its key and reads the same as a key that was never set; EXISTS tells them apart.
TEST_F(HashSetCommandsTest, SetMembers) {
  EXPECT_EQ(run("SADD", {"s", "a", "b", "a"}), "2");
  EXPECT_EQ(run("SADD", {"s", "b", "c"}), "1");
  EXPECT_EQ(run("SISMEMBER", {"s", "c"}), "1");
  EXPECT_EQ(run("SISMEMBER", {"s", "z"}), "0");
  EXPECT_EQ(run("SISMEMBER", {"nope", "z"}), "0");
  EXPECT_EQ(sorted_items(call(context, "SMEMBERS", {"s"})),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(run("SREM", {"s", "a", "b", "c", "z"}), "3");
  EXPECT_EQ(run("SMEMBERS", {"s"}), "[]");
  EXPECT_EQ(run("EXISTS", {"s"}), "1");
  EXPECT_EQ(run("SMEMBERS", {"nope"}), "[]");
  EXPECT_EQ(run("SREM", {"nope", "a"}), "0");
}

// Reading and writing commands both fail on a key of another kind. The two reads at the end show
// that the refused HSET, HDEL, SADD and SREM left the stored values as they were.
TEST_F(HashSetCommandsTest, WrongKindChangesNothing) {
  run("SET", {"str", "v"});
  run("SADD", {"set", "m"});
  struct Case {
    std::string_view name;
    std::initializer_list<std::string_view> args;
  };
  const Case cases[] = {
      {"HSET", {"str", "f", "v"}}, {"HGET", {"str", "f"}}, {"HDEL", {"str", "f"}},
      {"HGETALL", {"set"}},        {"HVALS", {"set"}},     {"HEXISTS", {"str", "f"}},
      {"SADD", {"str", "m"}},      {"SREM", {"str", "m"}}, {"SISMEMBER", {"str", "m"}},
      {"SMEMBERS", {"str"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.name, c.args), kWrongTypeError);
  }
  EXPECT_EQ(run("GET", {"str"}), "\"v\"");
  EXPECT_EQ(run("SMEMBERS", {"set"}), "[\"m\"]");
}

// One millisecond is exactly the deadline, and the key already counts as gone, so HSET makes a
// hash instead of failing on the string. The new entry must not take over the old deadline, or it
// would be expired from the start.
TEST_F(HashSetCommandsTest, AnExpiredKeyOfAnotherKindIsMissing) {
  run("SET", {"k", "v", "PX", "1"});
  clock.advance(1ms);
  EXPECT_EQ(run("HSET", {"k", "f", "v"}), "1");
  EXPECT_EQ(run("HGET", {"k", "f"}), "\"v\"");
  EXPECT_EQ(data.find("k")->expires_at.is_set(), false);
}

}  // namespace
}  // namespace halyard::scripting::testing
