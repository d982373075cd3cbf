// Script commands on lists, run through the dispatcher, with the wake-up requests they make.
#include <chrono>

#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

using namespace std::chrono_literals;

// Adds two helpers: one reads a list back through a command, the other returns the wake-up
// requests that the text from run leaves out.
class ListCommandsTest : public CommandTest {
 protected:
  // Gives "[]" both for an empty list and for a missing key. Tests that need to know whether the
  // key is gone ask data.find.
  std::string whole(std::string_view key) { return run("LRANGE", {key, "0", "-1"}); }
  // The command really runs and changes the map, so calls made through this build on one another.
  WakeRequests wake_of(std::string_view name, std::initializer_list<std::string_view> args) {
    const std::vector<store::Bytes> bytes = words(args);
    return script_call(name, bytes, context).wake;
  }
};

const std::string kNotInteger = "error: ERR value is not an integer or out of range";

// LPUSH puts its elements at the head one at a time, so a, b, c reads back as c, b, a. An index
// may carry a plus sign but no leading space, and a range wholly past the end is empty, not an
// error.
TEST_F(ListCommandsTest, PushesAndRanges) {
  EXPECT_EQ(run("LPUSH", {"l", "a", "b", "c"}), "3");
  EXPECT_EQ(whole("l"), "[\"c\", \"b\", \"a\"]");
  EXPECT_EQ(run("RPUSH", {"r", "a", "b", "c"}), "3");
  EXPECT_EQ(whole("r"), "[\"a\", \"b\", \"c\"]");
  EXPECT_EQ(run("LRANGE", {"r", "+1", "-1"}), "[\"b\", \"c\"]");
  EXPECT_EQ(run("LRANGE", {"r", " 1", "-1"}), kNotInteger);
  EXPECT_EQ(run("LRANGE", {"r", "5", "9"}), "[]");
  EXPECT_EQ(whole("missing"), "[]");
  EXPECT_EQ(run("LLEN", {"r"}), "3");
  EXPECT_EQ(run("LLEN", {"missing"}), "0");
  EXPECT_EQ(run("LPUSH", {"l"}), "error: ERR wrong number of arguments for 'lpush' command");
}

// Without a count the reply is a single element, with one it is an array, even for a count of 0. A
// count above the length takes what there is. RPOP lists elements in the order they leave the
// tail, so 10 from a, b, c gives c, b, a.
TEST_F(ListCommandsTest, Pops) {
  struct Case {
    std::string_view name;
    std::initializer_list<std::string_view> args;
    std::string reply;
    std::string left;
  };
  const Case cases[] = {
      {"LPOP", {"l"}, "\"a\"", "[\"b\", \"c\"]"},
      {"RPOP", {"l"}, "\"c\"", "[\"a\", \"b\"]"},
      {"LPOP", {"l", "0"}, "[]", "[\"a\", \"b\", \"c\"]"},
      {"LPOP", {"l", "2"}, "[\"a\", \"b\"]", "[\"c\"]"},
      {"LPOP", {"l", "10"}, "[\"a\", \"b\", \"c\"]", "[]"},
      {"RPOP", {"l", "10"}, "[\"c\", \"b\", \"a\"]", "[]"},
      {"LPOP",
       {"l", "-1"},
       "error: ERR value is out of range, must be positive",
       "[\"a\", \"b\", \"c\"]"},
      {"LPOP", {"l", "x"}, kNotInteger, "[\"a\", \"b\", \"c\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.args.size()) + " " + c.reply);
    // RPUSH appends to what is there, so the list left by the previous case has to go first.
    data.erase("l");
    run("RPUSH", {"l", "a", "b", "c"});
    EXPECT_EQ(run(c.name, c.args), c.reply);
    EXPECT_EQ(whole("l"), c.left);
    // The list's key must be gone exactly when nothing is left, which the text "[]" on its own
    // could not show.
    EXPECT_EQ(data.find("l") == nullptr, c.left == "[]");
  }
}

// A missing key gives nil even with a count, where an existing list gives an array. The count is
// checked before the kind of value: on the string s, -1 gives the range error, and the wrong-type
// error appears once the count is left out.
TEST_F(ListCommandsTest, PopsOfMissingKeysAndOtherKinds) {
  EXPECT_EQ(run("LPOP", {"missing"}), "nil");
  EXPECT_EQ(run("LPOP", {"missing", "0"}), "nil");
  EXPECT_EQ(run("LPOP", {"missing", "2"}), "nil");
  run("SET", {"s", "v"});
  EXPECT_EQ(run("LPOP", {"s", "-1"}), "error: ERR value is out of range, must be positive");
  EXPECT_EQ(run("LPOP", {"s"}), kWrongTypeError);
}

// A list left with no elements (one read from a data file, say) goes with any pop that is
// given no count or a count above 0, as the methods' pops do; a count of 0 keeps it.
TEST_F(ListCommandsTest, PopsOfAnEmptyListUnderAKey) {
  struct Case {
    std::string_view name;
    std::initializer_list<std::string_view> args;
    std::string reply;
    bool key_stays;
  };
  const Case cases[] = {
      {"LPOP", {"e"}, "nil", false},     {"RPOP", {"e"}, "nil", false},
      {"LPOP", {"e", "2"}, "[]", false}, {"RPOP", {"e", "2"}, "[]", false},
      {"LPOP", {"e", "0"}, "[]", true},  {"RPOP", {"e", "0"}, "[]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.args.size()) + " " + c.reply);
    // The empty list is put straight into the map, since a push needs at least one element. It
    // also replaces whatever the previous case left under the key.
    data.put("e", store::Entry::new_list());
    EXPECT_EQ(run(c.name, c.args), c.reply);
    EXPECT_EQ(data.find("e") != nullptr, c.key_stays);
    EXPECT_EQ(run("EXISTS", {"e"}), c.key_stays ? "1" : "0");
  }
}

// Negative indexes count from the tail: with three elements -1 is c and -3 is a, while 3 is one
// past the end. Reading out of range gives nil, but writing there is an error, as is writing to a
// missing key.
TEST_F(ListCommandsTest, IndexAndSet) {
  run("RPUSH", {"l", "a", "b", "c"});
  EXPECT_EQ(run("LINDEX", {"l", "-1"}), "\"c\"");
  EXPECT_EQ(run("LINDEX", {"l", "3"}), "nil");
  EXPECT_EQ(run("LINDEX", {"missing", "0"}), "nil");
  EXPECT_EQ(run("LSET", {"missing", "0", "v"}), "error: ERR no such key");
  EXPECT_EQ(run("LSET", {"l", "3", "v"}), "error: ERR index out of range");
  EXPECT_EQ(run("LSET", {"l", "x", "v"}), kNotInteger);
  EXPECT_EQ(run("LSET", {"l", "-3", "A"}), "status: OK");
  EXPECT_EQ(whole("l"), "[\"A\", \"b\", \"c\"]");
}

// The sign of the count picks the end to start from. From a, x, b, x, c, x a count of -2 drops the
// last two x and keeps the first, 2 keeps the last, and 0 drops all three. The lowest 64-bit
// number has no positive counterpart, so simply negating it would overflow; it must act as a count
// larger than the list.
TEST_F(ListCommandsTest, Lrem) {
  struct Case {
    std::string_view count;
    std::string reply;
    std::string left;
  };
  const Case cases[] = {
      {"-2", "2", "[\"a\", \"x\", \"b\", \"c\"]"},
      {"2", "2", "[\"a\", \"b\", \"c\", \"x\"]"},
      {"0", "3", "[\"a\", \"b\", \"c\"]"},
      {"-9223372036854775808", "3", "[\"a\", \"b\", \"c\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    data.erase("l");
    run("RPUSH", {"l", "a", "x", "b", "x", "c", "x"});
    EXPECT_EQ(run("LREM", {"l", c.count, "x"}), c.reply);
    EXPECT_EQ(whole("l"), c.left);
  }
  // Removing the last remaining element takes the key away too.
  run("RPUSH", {"one", "x"});
  EXPECT_EQ(run("LREM", {"one", "0", "x"}), "1");
  EXPECT_EQ(data.find("one"), nullptr);
  EXPECT_EQ(run("LREM", {"missing", "0", "x"}), "0");
}

// The reply is the new length: v after p makes 4, u before p makes 5. A pivot that is not in the
// list gives -1 and a missing key gives 0. The side word matches in either case, and the error
// repeats a wrong one as it was written.
TEST_F(ListCommandsTest, Linsert) {
  run("RPUSH", {"l", "a", "p", "b"});
  EXPECT_EQ(run("LINSERT", {"l", "after", "p", "v"}), "4");
  EXPECT_EQ(run("LINSERT", {"l", "BEFORE", "p", "u"}), "5");
  EXPECT_EQ(whole("l"), "[\"a\", \"u\", \"p\", \"v\", \"b\"]");
  EXPECT_EQ(run("LINSERT", {"l", "middle", "p", "v"}),
            "error: ERR syntax error: expected BEFORE or AFTER, got middle");
  EXPECT_EQ(run("LINSERT", {"l", "after", "nope", "v"}), "-1");
  EXPECT_EQ(run("LINSERT", {"missing", "after", "p", "v"}), "0");
}

// Both ends are inclusive, so 1 to -2 of a, b, c, d keeps b and c. A range past the end empties
// the list and removes its key. By the last call l no longer exists, yet the bad index is still an
// error, so indexes are parsed before the key is looked up.
TEST_F(ListCommandsTest, Ltrim) {
  run("RPUSH", {"l", "a", "b", "c", "d"});
  EXPECT_EQ(run("LTRIM", {"l", "1", "-2"}), "status: OK");
  EXPECT_EQ(whole("l"), "[\"b\", \"c\"]");
  EXPECT_EQ(run("LTRIM", {"l", "5", "10"}), "status: OK");
  EXPECT_EQ(data.find("l"), nullptr);
  EXPECT_EQ(run("LTRIM", {"missing", "0", "1"}), "status: OK");
  EXPECT_EQ(run("LTRIM", {"l", "a", "1"}), kNotInteger);
}

// With one key as source and destination the list rotates: a, b, c becomes c, a, b. The source is
// looked at first, so a missing one gives nil even when the destination is a string. A destination
// of the wrong kind must be noticed before the pop, or the element would be lost; k still holds a
// and b afterwards. The last move empties k and removes it.
TEST_F(ListCommandsTest, Moves) {
  run("RPUSH", {"k", "a", "b", "c"});
  EXPECT_EQ(run("RPOPLPUSH", {"k", "k"}), "\"c\"");
  EXPECT_EQ(whole("k"), "[\"c\", \"a\", \"b\"]");
  EXPECT_EQ(run("LMOVE", {"k", "d", "left", "RIGHT"}), "\"c\"");
  EXPECT_EQ(whole("d"), "[\"c\"]");
  EXPECT_EQ(run("LMOVE", {"k", "d", "up", "LEFT"}),
            "error: ERR syntax error: expected LEFT or RIGHT, got up");
  run("SET", {"str", "v"});
  EXPECT_EQ(run("LMOVE", {"missing", "str", "LEFT", "RIGHT"}), "nil");
  EXPECT_EQ(run("LMOVE", {"k", "str", "LEFT", "RIGHT"}), kWrongTypeError);
  EXPECT_EQ(whole("k"), "[\"a\", \"b\"]");
  EXPECT_EQ(run("RPOPLPUSH", {"str", "d"}), kWrongTypeError);
  EXPECT_EQ(run("RPOPLPUSH", {"k", "d"}), "\"b\"");
  EXPECT_EQ(run("RPOPLPUSH", {"k", "d"}), "\"a\"");
  EXPECT_EQ(data.find("k"), nullptr);
  EXPECT_EQ(whole("d"), "[\"a\", \"b\", \"c\"]");
}

// The expired string must not cause a wrong-type error, and its old deadline must not pass to the
// new list, which would then be expired as soon as it was made.
TEST_F(ListCommandsTest, MoveOntoAnExpiredDestinationStartsANewList) {
  run("RPUSH", {"k", "a"});
  run("SET", {"d", "v", "PX", "1"});
  clock.advance(1ms);
  EXPECT_EQ(run("RPOPLPUSH", {"k", "d"}), "\"a\"");
  EXPECT_EQ(whole("d"), "[\"a\"]");
  EXPECT_EQ(data.find("d")->expires_at.is_set(), false);
}

// A request is made when an element was really added to a list. Failed calls, a missing pivot or
// source, pops and overwrites make none, while a rotation within one list does. The cases share l
// and depend on their order: it starts with p, the pivot that LINSERT needs, and still has an
// element for LSET at the end.
TEST_F(ListCommandsTest, WakeUpRequests) {
  run("RPUSH", {"l", "p"});
  run("SET", {"s", "v"});
  struct Case {
    std::string_view name;
    std::initializer_list<std::string_view> args;
    bool list;
  };
  const Case cases[] = {
      {"LPUSH", {"l", "a"}, true},
      {"RPUSH", {"l", "a"}, true},
      {"LPUSH", {"s", "a"}, false},
      {"LPUSH", {"l"}, false},
      {"LINSERT", {"l", "BEFORE", "p", "v"}, true},
      {"LINSERT", {"l", "BEFORE", "nope", "v"}, false},
      {"LINSERT", {"missing", "BEFORE", "p", "v"}, false},
      {"LMOVE", {"l", "m", "LEFT", "LEFT"}, true},
      {"LMOVE", {"missing", "m", "LEFT", "LEFT"}, false},
      {"RPOPLPUSH", {"l", "l"}, true},
      {"LPOP", {"l"}, false},
      {"LSET", {"l", "0", "x"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole struct is compared, so a list command that asked for a stream wake-up would fail
    // too.
    EXPECT_EQ(wake_of(c.name, c.args), (WakeRequests{.stream = false, .list = c.list}));
  }
}

}  // namespace
}  // namespace halyard::scripting::testing
