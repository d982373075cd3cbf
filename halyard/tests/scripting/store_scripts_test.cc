// The Store's script operations: the cache, EVALSHA, publishing and the run's atomicity.
#include <chrono>
#include <thread>

#include "halyard/src/scripting/script_name.h"
#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

using store::Bytes;

using StoreScriptsTest = StoreScriptTest;

// The hash covers the text byte for byte, so one trailing newline gives another name.
TEST_F(StoreScriptsTest, NamesAreTheLowerCaseSha1OfTheExactText) {
  EXPECT_EQ(script_sha1_hex("return 1"), "e0e1f9fabfc9d4800c877a703b823ac0578ff8db");
  EXPECT_EQ(script_sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_NE(script_sha1_hex("return 1\n"), script_sha1_hex("return 1"));
}

TEST_F(StoreScriptsTest, LoadTwiceKeepsOneEntry) {
  const std::string name = scripting::script_load(store, "return 1");
  EXPECT_EQ(scripting::script_load(store, "return 1"), name);
  // Both loads return the same name, so the size is what shows that the second one added no entry.
  EXPECT_EQ(store.with_scripts_shared([](const store::ScriptCache& cache) { return cache.size(); }),
            1u);
}

TEST_F(StoreScriptsTest, ExistsKeepsOrderAndCase) {
  const std::string name = scripting::script_load(store, "return 1");
  std::string upper = name;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A name has 40 hex digits, so the last item is one digit short. The repeated name gets an
  // answer at both its positions.
  const std::vector<std::string> asked = {name, "nope", name, upper, name.substr(0, 39)};
  EXPECT_EQ(scripting::script_exists(store, asked),
            (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(scripting::script_exists(store, {}), std::vector<bool>{});
}

// The text enters the cache even though compiling fails, so a script that reports a syntax error
// can still be found by its name.
TEST_F(StoreScriptsTest, EvalCachesEvenAScriptThatDoesNotCompile) {
  EXPECT_EQ(eval("return +"), "failure: user_script:1: unexpected symbol near '+'");
  const std::vector<std::string> asked = {script_sha1_hex("return +")};
  EXPECT_EQ(scripting::script_exists(store, asked), std::vector<bool>{true});
}

TEST_F(StoreScriptsTest, EvalshaRunsTheCachedScript) {
  const std::string name = scripting::script_load(store, "return {KEYS[1], ARGV[1]}");
  const std::vector<Bytes> keys = words({"k"});
  const std::vector<Bytes> args = words({"a"});
  EXPECT_EQ(show(scripting::evalsha(store, name, keys, args)), "[\"k\", \"a\"]");
}

TEST_F(StoreScriptsTest, EvalshaOfAnUnknownNameRunsNothing) {
  const std::string name = script_sha1_hex("redis.call('SET', 'k', 'v')");
  EXPECT_EQ(show(scripting::evalsha(store, name, {}, {})),
            "failure: NOSCRIPT No matching script. Use EVAL.");
  // Loading stores the text without running it. The upper-case name then still finds nothing, and
  // the missing key k at the end shows that none of the three calls performed the SET.
  scripting::script_load(store, "redis.call('SET', 'k', 'v')");
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(show(scripting::evalsha(store, upper, {}, {})),
            "failure: NOSCRIPT No matching script. Use EVAL.");
  EXPECT_EQ(store.get("k").value(), std::nullopt);
}

// The script's reply is 0 although a subscriber to the channel exists, and both receivers still
// get the message, exactly once. A receiver takes messages without regard to subscriptions, so
// filtering is left to whoever reads from it.
TEST_F(StoreScriptsTest, PublishReachesEveryReceiverWhateverTheSubscriptions) {
  store::PubSubReceiver first = store.pubsub_receiver();
  store::PubSubReceiver second = store.pubsub_receiver();
  const std::vector<Bytes> channel = words({"news"});
  store.subscribe_channels(store.new_subscriber(), channel);
  EXPECT_EQ(eval("return redis.call('PUBLISH', 'news', 'hi')"), "0");
  const store::PubSubMessage expected{"message", Bytes("news"), Bytes("hi"), std::nullopt};
  for (store::PubSubReceiver* receiver : {&first, &second}) {
    auto message = receiver->try_receive();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, expected);
    EXPECT_FALSE(receiver->try_receive().has_value());
  }
}

TEST_F(StoreScriptsTest, ARunIsAtomicForOtherCallers) {
  // The script announces that it holds the key map, then writes twice with a pause between.
  store::PubSubReceiver started = store.pubsub_receiver();
  // The receiver above must exist before this thread starts. Otherwise the announcement could be
  // sent before anyone listens, and the loop that waits for it would not end.
  std::thread runner([&] {
    scripting::eval(store,
                    "redis.call('SET', 'k', 'first') redis.call('PUBLISH', 'started', '') "
                    "local t = os.clock() while os.clock() - t < 0.2 do end "
                    "redis.call('SET', 'k', 'second')",
                    {}, {});
  });
  while (!started.try_receive().has_value()) std::this_thread::yield();
  // The message arrives while the script is still in its 0.2 second busy loop, so this read has to
  // wait for the run to end. Reading "first" would mean that it got in between the two writes.
  EXPECT_EQ(store::testing::text(store.get("k").value()), "second");
  runner.join();
}

// The waiters are armed before the run so that they can catch its signal. The error comes after
// the push and does not undo it: the list keeps a, and the list signal fires while the stream
// signal stays quiet.
TEST_F(StoreScriptsTest, ListRequestsFireAfterTheRunWhateverItsOutcome) {
  auto list_waiter = store.list_wakeup()->arm();
  auto stream_waiter = store.stream_wakeup()->arm();
  EXPECT_EQ(eval("redis.call('LPUSH', 'l', 'a') error('after the push')"),
            "failure: user_script:1: after the push");
  EXPECT_TRUE(list_waiter.fired());
  EXPECT_FALSE(stream_waiter.fired());
  EXPECT_EQ(store::testing::texts(store.lrange("l", 0, -1).value()),
            (std::vector<std::string>{"a"}));
}

TEST_F(StoreScriptsTest, AFailedPushRequestsNothing) {
  auto list_waiter = store.list_wakeup()->arm();
  store.set("s", Bytes("v"));
  // pcall turns the error into a table, so the script itself succeeds. The wake-up therefore
  // depends on the push having worked, not on the outcome of the run.
  EXPECT_EQ(eval("return redis.pcall('LPUSH', 's', 'a').err"),
            "\"WRONGTYPE Operation against a key holding the wrong kind of value\"");
  EXPECT_FALSE(list_waiter.fired());
}

}  // namespace
}  // namespace halyard::scripting::testing
