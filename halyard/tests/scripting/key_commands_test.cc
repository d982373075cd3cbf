// Script commands on keys and strings, run through the dispatcher on a key map whose clock
// only the test moves.
#include <chrono>

#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

using namespace std::chrono_literals;

// Adds a way to read the remaining time from the entry itself. As the clock stands still between
// advances, tests compare it for exact equality, with no tolerance.
class KeyCommandsTest : public CommandTest {
 protected:
  // The time to live left on the key, or none.
  std::optional<std::chrono::nanoseconds> ttl_of(std::string_view key) {
    // A key that is not there and a key with no deadline both give none, so a test that cares
    // about the difference has to check the key as well.
    const store::Entry* entry = data.find(key);
    if (entry == nullptr || !entry->expires_at.is_set()) return std::nullopt;
    return entry->expires_at.instant() - clock.now();
  }
};

TEST_F(KeyCommandsTest, SetAndGet) {
  EXPECT_EQ(run("GET", {"k"}), "nil");
  EXPECT_EQ(run("SET", {"k", "v"}), "status: OK");
  EXPECT_EQ(run("GET", {"k"}), "\"v\"");
  EXPECT_EQ(ttl_of("k"), std::nullopt);
}

// The long value is one byte over the largest string a slab takes, so it must live outside while
// its name, which is short, still goes into a slab. Name and value are placed independently.
TEST_F(KeyCommandsTest, SetMakesTheNameAndAShortValueInTheKeyMapsSlabs) {
  const std::string long_value(store::ElementSlabs::kLargestString + 1, 'l');
  EXPECT_EQ(run("SET", {"k", "v"}), "status: OK");
  EXPECT_EQ(run("SET", {"long", long_value}), "status: OK");
  const store::ElementSlabs& strings = data.map().strings();
  const auto* short_slot = data.map().lookup("k");
  const auto* long_slot = data.map().lookup("long");
  // Both slots are dereferenced below, so a failed lookup has to end the test here.
  ASSERT_TRUE(short_slot != nullptr && long_slot != nullptr);
  EXPECT_TRUE(strings.holds(short_slot->first));
  EXPECT_TRUE(strings.holds(short_slot->second.value.string()));
  EXPECT_TRUE(strings.holds(long_slot->first));
  EXPECT_FALSE(long_slot->second.value.string().in_slab());
}

// Option words match in either case and the last time given wins: EX 10 then px 500 leaves 500 ms,
// not 10 s. Words it does not know are passed over, KEEPTTL and GET among them, so the reply stays
// OK. Times are unsigned 64-bit, so -1 and 18446744073709551616, which is 2^64, are refused as not
// integers.
TEST_F(KeyCommandsTest, SetOptions) {
  struct Case {
    const char* label;
    std::initializer_list<std::string_view> set_args;
    std::string reply;
    std::optional<std::chrono::nanoseconds> ttl;
  };
  const Case cases[] = {
      {"later EX or PX wins", {"k", "v", "EX", "10", "px", "500"}, "status: OK", 500ms},
      {"EX in seconds", {"k", "v", "ex", "+7"}, "status: OK", 7s},
      {"unknown words pass", {"k", "v", "KEEPTTL", "GET", "whatever"}, "status: OK", std::nullopt},
      {"EX without a value", {"k", "v", "EX"}, "error: ERR syntax error", std::nullopt},
      {"EX below zero", {"k", "v", "EX", "-1"}, kNotIntegerFailure, std::nullopt},
      {"PX not a number", {"k", "v", "PX", "1.5"}, kNotIntegerFailure, std::nullopt},
      {"PX beyond 64 bits",
       {"k", "v", "PX", "18446744073709551616"},
       kNotIntegerFailure,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts without the key, so a deadline set by an earlier case cannot show up in a
    // later one.
    data.erase("k");
    EXPECT_EQ(run("SET", c.set_args), c.reply);
    EXPECT_EQ(ttl_of("k"), c.ttl);
  }
}

// A condition that does not hold gives nil and writes nothing. NX and XX together can never both
// hold: k exists and fails NX, fresh does not and fails XX.
TEST_F(KeyCommandsTest, SetConditions) {
  ASSERT_EQ(run("SET", {"k", "old"}), "status: OK");
  EXPECT_EQ(run("SET", {"k", "new", "NX"}), "nil");
  EXPECT_EQ(run("GET", {"k"}), "\"old\"");
  EXPECT_EQ(run("SET", {"k", "new", "XX"}), "status: OK");
  EXPECT_EQ(run("GET", {"k"}), "\"new\"");
  EXPECT_EQ(run("SET", {"missing", "v", "XX"}), "nil");
  EXPECT_EQ(data.find("missing"), nullptr);
  EXPECT_EQ(run("SET", {"k", "v", "NX", "XX"}), "nil");
  EXPECT_EQ(run("SET", {"fresh", "v", "NX", "XX"}), "nil");
}

// After exactly 10 ms the key counts as missing, so XX fails and NX succeeds. XX has to be tried
// first, because the NX call makes the key again. The new value has no deadline, so the old one
// was dropped with the expired entry.
TEST_F(KeyCommandsTest, SetOnAnExpiredKeyCountsItMissing) {
  ASSERT_EQ(run("SET", {"k", "v", "PX", "10"}), "status: OK");
  clock.advance(10ms);
  EXPECT_EQ(run("SET", {"k", "w", "XX"}), "nil");
  EXPECT_EQ(run("SET", {"k", "w", "NX"}), "status: OK");
  EXPECT_EQ(run("GET", {"k"}), "\"w\"");
  EXPECT_EQ(ttl_of("k"), std::nullopt);
}

// EX 0 is accepted and sets a deadline equal to the present time. GET then finds nothing though
// the clock has not moved, as a deadline counts as passed once it is reached.
TEST_F(KeyCommandsTest, SetReplacesAnyKindAndZeroTtlExpiresAtOnce) {
  ASSERT_EQ(run("HSET", {"h", "f", "v"}), "1");
  EXPECT_EQ(run("SET", {"h", "s"}), "status: OK");
  EXPECT_EQ(run("GET", {"h"}), "\"s\"");
  EXPECT_EQ(run("SET", {"z", "v", "EX", "0"}), "status: OK");
  EXPECT_EQ(run("GET", {"z"}), "nil");
}

TEST_F(KeyCommandsTest, GetOfAnotherKindIsWrongType) {
  ASSERT_EQ(run("SADD", {"s", "m"}), "1");
  EXPECT_EQ(run("GET", {"s"}), kWrongTypeError);
}

// EXISTS counts a name each time it is given: a, a and b make 3. DEL counts removals, so the
// second a finds nothing and the reply is 1.
TEST_F(KeyCommandsTest, DelAndExistsCount) {
  run("SET", {"a", "1"});
  run("SET", {"b", "2"});
  EXPECT_EQ(run("EXISTS", {"a", "a", "b", "c"}), "3");
  EXPECT_EQ(run("DEL", {"a", "a", "c"}), "1");
  EXPECT_EQ(run("EXISTS", {"a"}), "0");
}

// data.find looks into the map without running a command, so it shows that GET and DEL took the
// expired entries out and did not merely hide them. DEL still replies 0 for a key that had
// expired.
TEST_F(KeyCommandsTest, ExpiredKeysAreRemovedAndNotCounted) {
  run("SET", {"gone", "v", "PX", "5"});
  run("SET", {"other", "v", "PX", "5"});
  clock.advance(5ms);
  EXPECT_EQ(run("GET", {"gone"}), "nil");
  EXPECT_EQ(data.find("gone"), nullptr);
  EXPECT_EQ(run("DEL", {"other"}), "0");
  EXPECT_EQ(data.find("other"), nullptr);
}

// The time is parsed before the key is looked up, so "abc" fails even on a missing key. A refused
// time leaves the key without a deadline, and a later PEXPIRE replaces the one EXPIRE set. An
// expired hash cannot be revived: EXPIRE replies 0 and removes it.
TEST_F(KeyCommandsTest, ExpireAndPexpire) {
  EXPECT_EQ(run("EXPIRE", {"missing", "abc"}), kNotIntegerFailure);
  EXPECT_EQ(run("EXPIRE", {"missing", "10"}), "0");
  run("SET", {"k", "v"});
  EXPECT_EQ(run("EXPIRE", {"k", "-5"}), kNotIntegerFailure);
  EXPECT_EQ(ttl_of("k"), std::nullopt);
  EXPECT_EQ(run("EXPIRE", {"k", "10"}), "1");
  EXPECT_EQ(ttl_of("k"), 10s);
  EXPECT_EQ(run("PEXPIRE", {"k", "250"}), "1");
  EXPECT_EQ(ttl_of("k"), 250ms);
  run("HSET", {"h", "f", "v"});
  EXPECT_EQ(run("PEXPIRE", {"h", "1"}), "1");
  clock.advance(1ms);
  EXPECT_EQ(run("EXPIRE", {"h", "10"}), "0");
  EXPECT_EQ(data.find("h"), nullptr);
}

// 2^64 - 1 seconds is far more than a 64-bit count of nanoseconds can hold. A sum that wrapped
// round could land in the past and make the key vanish at once, so the key must still be readable
// after both commands.
TEST_F(KeyCommandsTest, HugeTimesToLiveSaturate) {
  run("SET", {"k", "v", "EX", "18446744073709551615"});
  EXPECT_EQ(run("EXISTS", {"k"}), "1");
  EXPECT_EQ(run("EXPIRE", {"k", "18446744073709551615"}), "1");
  EXPECT_EQ(run("GET", {"k"}), "\"v\"");
}

// The reply is 0 even though a subscriber gets the message, so a script cannot learn the number of
// receivers from it. The second try_receive shows that it was sent once.
TEST_F(KeyCommandsTest, PublishSendsOneMessageAndRepliesZero) {
  store::PubSubSender sender(16);
  store::PubSubReceiver receiver = sender.subscribe();
  // The context points at a local of this test, so it must not be used to publish after the test
  // body ends.
  context.publish = &sender;
  EXPECT_EQ(run("PUBLISH", {"news", "hello"}), "0");
  auto received = receiver.try_receive();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(*received, (store::PubSubMessage{"message", store::Bytes("news"), store::Bytes("hello"),
                                             std::nullopt}));
  EXPECT_FALSE(receiver.try_receive().has_value());
}

}  // namespace
}  // namespace halyard::scripting::testing
