// Script commands on streams, run through the dispatcher: a table of steps per command
// (arguments, then the reply or error text), the wake-up requests, and scripts that share their
// streams with the Store's methods.
#include <chrono>

#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

using namespace std::chrono_literals;
using store::StreamId;

// One command and its reply, run in order against the state the earlier steps left.
struct Step {
  // Passed to the dispatcher as written, so it must be in upper case.
  std::string_view name;
  // Refers to an array that belongs to the braces of the call and holds no copy, so a Step must
  // not be kept after run_steps returns.
  std::initializer_list<std::string_view> args;
  // The text that show() gives for the outcome, including its "error: " or "failure: " prefix.
  std::string reply;
};

// The Error reply form. XADD gives the same message as a failure when an ID has a dash but its
// parts do not parse, so those steps spell the text out.
const std::string kInvalidId = "error: ERR Invalid stream ID specified as stream command argument";
const std::string kNotAboveTop =
    "error: ERR The ID specified in XADD is equal or smaller than the target stream top item";
const std::string kUnbalanced =
    "error: ERR Unbalanced XREAD list of streams: for each stream key an ID must be specified";

// Replies of the seeded stream s: 5-1 {f: a}, 5-2 {f: b}, 7-0 {f: c}.
const std::string kE51 = R"(["5-1", ["f", "a"]])";
const std::string kE52 = R"(["5-2", ["f", "b"]])";
const std::string kE70 = R"(["7-0", ["f", "c"]])";

// Joins texts the way show() prints an Array, so calls can be nested for replies that hold arrays.
// A size above 1 means that an item already follows the bracket.
std::string array(std::initializer_list<std::string> items) {
  std::string text = "[";
  for (const std::string& item : items) text += (text.size() > 1 ? ", " : "") + item;
  return text + "]";
}

// Adds a wall clock to the command context next to the manual clock. The wall clock supplies the
// time part of IDs made for "*", while the manual clock drives expiry and idle times, so a test
// can move one without the other. The seed functions build the streams that most expectations here
// refer to.
class StreamCommandsTest : public CommandTest {
 protected:
  // The member wall_clock is already constructed when this body runs, so its address can be
  // stored.
  StreamCommandsTest() { context.wall_clock = &wall_clock; }

  // Stream s with three entries, a string key str and an empty stream e.
  void seed() {
    // Lets a test seed more than once: without it 5-1 would be refused, as the old stream already
    // has 7-0 on top. It also drops the groups of s.
    data.erase("s");
    run("XADD", {"s", "5-1", "f", "a"});
    run("XADD", {"s", "5-2", "f", "b"});
    run("XADD", {"s", "7-0", "f", "c"});
    run("SET", {"str", "v"});
    // The ID 0-0 is refused, but the stream is created first, which leaves e empty.
    run("XADD", {"e", "0-0", "f", "v"});
  }

  // Group g of s with 5-1 and 5-2 pending under consumer c1, delivered now.
  void seed_group() {
    // Writes the group straight into the stream value, so seed() must have run before. 7-0 lies
    // above the last delivered ID and is pending for nobody.
    store::ConsumerGroup& group = stream("s").groups[store::Bytes("g")];
    group.last_delivered_id = StreamId{5, 2};
    auto& pending = group.consumers[store::Bytes("c1")].pending;
    pending[StreamId{5, 1}] = store::PendingEntry{1, clock.now()};
    pending[StreamId{5, 2}] = store::PendingEntry{1, clock.now()};
  }

  // Looks the key up without a check, so it must exist and hold a stream.
  store::StreamValue& stream(std::string_view key) { return *data.find(key)->value.as_stream(); }

  // "consumer count idle-ms" for each consumer of s's group g that holds the id, "none" when
  // none does.
  std::string pending_of(StreamId id) {
    // After a claim by c2 at an idle time of 100 ms, for example, this becomes "c2 2 100". Several
    // holders are joined with "; ", so an expectation that names one consumer also proves that no
    // other holds the ID.
    std::string text;
    for (const auto& [name, consumer] : stream("s").groups.at("g").consumers) {
      const auto it = consumer.pending.find(id);
      if (it == consumer.pending.end()) continue;
      if (!text.empty()) text += "; ";
      text += name.to_string() + " " + std::to_string(it->second.delivery_count) + " " +
              std::to_string(store::elapsed_ms(it->second.delivered_at, clock.now()));
    }
    return text.empty() ? "none" : text;
  }

  void run_steps(std::initializer_list<Step> steps) {
    // A mismatch does not stop the loop, so one wrong step can make later ones fail too. The trace
    // shows the command that was run.
    for (const Step& step : steps) {
      std::string trace(step.name);
      for (const std::string_view arg : step.args) trace += " " + std::string(arg);
      SCOPED_TRACE(trace);
      EXPECT_EQ(run(step.name, step.args), step.reply);
    }
  }

  // Uses script_call because its result carries the wake-up requests beside the outcome. The
  // outcome is dropped, so refused commands can be checked as well.
  WakeRequests wake_of(std::string_view name, std::initializer_list<std::string_view> args) {
    const std::vector<store::Bytes> bytes = words(args);
    return script_call(name, bytes, context).wake;
  }

  std::uint64_t wall_ms = 1000;
  // Reads wall_ms at the time of the call, so a test can change the time by assigning to that
  // field.
  store::WallClockMs wall_clock = [this] { return wall_ms; };
};

TEST_F(StreamCommandsTest, Xadd) {
  // The wall clock stays at 1000, so the second "*" raises the sequence part. When the top is
  // ahead of the clock, "*" continues from the top: 99999999999999-5 is followed by -6. MAXLEN
  // stands where the ID is expected and is refused as one. Refused IDs still leave a new, empty
  // stream, as n and m show. Once both halves of the top ID are at their 64-bit maximum, no
  // further ID exists.
  run_steps({
      {"XADD", {"k", "*", "f", "v"}, R"("1000-0")"},
      {"XADD", {"k", "*", "f", "v"}, R"("1000-1")"},
      {"XLEN", {"k"}, "2"},
      {"XADD", {"k", "1000-1", "f", "v"}, kNotAboveTop},
      {"XADD", {"k", "1000-2", "f", "v"}, R"("1000-2")"},
      {"XADD", {"k", "5", "f", "v"}, kInvalidId},
      {"XADD", {"k", "MAXLEN", "10", "*", "f", "v"}, kInvalidId},
      {"XADD",
       {"k", "5-x", "f", "v"},
       "failure: ERR Invalid stream ID specified as stream "
       "command argument"},
      {"XADD",
       {"k", "5-3-1", "f", "v"},
       "failure: ERR Invalid stream ID specified as stream "
       "command argument"},
      {"XADD", {"k", "*", "f"}, "error: ERR wrong number of arguments for 'xadd' command"},
      {"XADD", {"k", "99999999999999-5", "f", "v"}, R"("99999999999999-5")"},
      {"XADD", {"k", "*", "f", "v"}, R"("99999999999999-6")"},
      {"XADD", {"d", "+5-+1", "f", "a", "g", "x", "f", "b"}, R"("5-1")"},
      {"HSET", {"h", "f", "v"}, "1"},
      {"XADD", {"h", "*", "f", "v"}, kWrongTypeError},
      {"XADD", {"n", "0-0", "f", "v"}, kNotAboveTop},
      {"XLEN", {"n"}, "0"},
      {"EXISTS", {"n"}, "1"},
      {"XADD", {"m", "x", "f", "v"}, kInvalidId},
      {"EXISTS", {"m"}, "1"},
      {"XADD",
       {"top", "18446744073709551615-18446744073709551615", "f", "v"},
       R"("18446744073709551615-18446744073709551615")"},
      {"XADD",
       {"top", "*", "f", "v"},
       "error: ERR The stream has exhausted the last possible ID, unable to add more items"},
      {"XLEN", {"top"}, "1"},
  });
  // The later value of a repeated field wins; the fields come in the map's own order.
  const store::StreamFields fields = stream("d").entries.at(StreamId{5, 1}).to_fields();
  EXPECT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields.at("f"), store::Bytes("b"));
  // A key left behind by a refused add carries no expiry.
  EXPECT_EQ(data.find("n")->expires_at.is_set(), false);
}

TEST_F(StreamCommandsTest, XaddKeepsTheTimeToLiveOfAnExistingStream) {
  run("XADD", {"k", "1-0", "f", "v"});
  run("PEXPIRE", {"k", "500"});
  run("XADD", {"k", "2-0", "f", "v"});
  EXPECT_EQ(data.find("k")->expires_at.is_set(), true);
  // Reaching the deadline exactly is enough to expire the key. The old top of 2-0 goes with it, so
  // 1-0 is accepted.
  clock.advance(500ms);
  EXPECT_EQ(run("XADD", {"k", "1-0", "f", "v"}), R"("1-0")") << "an expired stream starts anew";
}

TEST_F(StreamCommandsTest, XlenAndXdel) {
  seed();
  // An unreadable sequence part counts as 0 here: "7-x" removes 7-0, which with 5-1 makes 2, while
  // "abc" matches nothing. The emptied stream keeps its key and its top ID, so adding 7-0 again is
  // refused.
  run_steps({
      {"XLEN", {"s"}, "3"},
      {"XLEN", {"missing"}, "0"},
      {"XLEN", {"str"}, kWrongTypeError},
      {"XDEL", {"s", "5-1", "abc", "7-x"}, "2"},
      {"XDEL", {"s", "5-1"}, "0"},
      {"XDEL", {"s", "5-2", "5-2"}, "1"},
      {"XLEN", {"s"}, "0"},
      {"EXISTS", {"s"}, "1"},
      {"XADD", {"s", "7-0", "f", "v"}, kNotAboveTop},
      {"XDEL", {"missing", "1-0"}, "0"},
      {"XDEL", {"str", "1-0"}, kWrongTypeError},
      {"XDEL", {"s"}, "error: ERR wrong number of arguments for 'xdel' command"},
  });
}

TEST_F(StreamCommandsTest, Xack) {
  seed();
  seed_group();
  // The count covers IDs that were really pending. In the third step 5-2 counts once although it
  // is named twice, "abc" matches nothing, and 7-0 was not delivered.
  run_steps({
      {"XACK", {"s", "g", "5-1"}, "1"},
      {"XACK", {"s", "g", "5-1"}, "0"},
      {"XACK", {"s", "g", "5-2", "5-2", "abc", "7-0"}, "1"},
      {"XACK", {"s", "nogroup", "5-1"}, "0"},
      {"XACK", {"missing", "g", "1-0"}, "0"},
      {"XACK", {"str", "g", "1-0"}, kWrongTypeError},
      {"XACK", {"s", "g"}, "error: ERR wrong number of arguments for 'xack' command"},
  });
  EXPECT_EQ(pending_of({5, 1}), "none");
  EXPECT_EQ(pending_of({5, 2}), "none");
  EXPECT_TRUE(stream("s").groups.at("g").consumers.contains("c1")) << "consumers stay";
}

TEST_F(StreamCommandsTest, Xread) {
  seed();
  // One row of an XREAD reply: the key, then its entries. The reply is an array of such rows,
  // hence the further array() around it below.
  const std::string all = array({R"("s")", array({kE51, kE52, kE70})});
  // Entries strictly above the given ID are returned. "$" does not mean the current top here but
  // reads from the start, and "5-x" reads like 5-0. Streams with nothing to show get no row, and
  // the reply is nil when no row is left. A repeated COUNT takes the last value, and 0 gives nil.
  // A key of another kind spoils the whole reply, even after a stream that has entries. A bad
  // COUNT is reported before the missing stream list.
  run_steps({
      {"XREAD", {"STREAMS", "s", "0"}, array({all})},
      {"XREAD", {"STREAMS", "s", "0-0"}, array({all})},
      {"XREAD", {"STREAMS", "s", "$"}, array({all})},
      {"XREAD", {"COUNT", "1", "STREAMS", "s", "0"}, array({array({R"("s")", array({kE51})})})},
      {"XREAD",
       {"count", "9", "Count", "1", "streams", "s", "5-1"},
       array({array({R"("s")", array({kE52})})})},
      {"XREAD",
       {"BLOCK", "1000", "STREAMS", "s", "5-2"},
       array({array({R"("s")", array({kE70})})})},
      {"XREAD", {"STREAMS", "s", "7-0"}, "nil"},
      {"XREAD", {"COUNT", "0", "STREAMS", "s", "0"}, "nil"},
      {"XREAD", {"STREAMS", "missing", "e", "0", "0"}, "nil"},
      {"XREAD", {"STREAMS", "missing", "s", "0", "7"}, "nil"},
      {"XREAD",
       {"STREAMS", "s", "s", "5-2", "5-x"},
       array({array({R"("s")", array({kE70})}), array({R"("s")", array({kE51, kE52, kE70})})})},
      {"XREAD", {"STREAMS", "s", "str", "0", "0"}, kWrongTypeError},
      {"XREAD", {"STREAMS", "s1", "s2", "0"}, kUnbalanced},
      {"XREAD", {"STREAMS"}, kUnbalanced},
      {"XREAD", {"s", "0"}, kUnbalanced},
      {"XREAD", {"COUNT"}, "error: ERR syntax error"},
      {"XREAD", {"COUNT", "x", "STREAMS", "s", "0"}, kNotIntegerFailure},
      {"XREAD", {"COUNT", "-1", "STREAMS", "s", "0"}, kNotIntegerFailure},
      {"XREAD", {"COUNT", "x", "STREAMS"}, kNotIntegerFailure},
      {"XREAD", {}, "error: ERR wrong number of arguments for 'xread' command"},
  });
}

TEST_F(StreamCommandsTest, Xrange) {
  seed();
  // A bare "5" means 5-0 as a start and the highest sequence of 5 as an end, so "5" to "5" covers
  // both entries. Excluding 5-18446744073709551615 carries over to 6-0, which leaves 7-0. Nothing
  // lies above "(+" or below "(-". IDs are read more strictly than in XDEL, and a bad COUNT is an
  // Error reply here but a failure in XREAD. The kind of the key is checked even when the range is
  // reversed and so empty.
  run_steps({
      {"XRANGE", {"s", "-", "+"}, array({kE51, kE52, kE70})},
      {"XRANGE", {"s", "(5-1", "+"}, array({kE52, kE70})},
      {"XRANGE", {"s", "(-", "(+"}, array({kE51, kE52, kE70})},
      {"XRANGE", {"s", "-", "(7-0"}, array({kE51, kE52})},
      {"XRANGE", {"s", "(5-18446744073709551615", "+"}, array({kE70})},
      {"XRANGE", {"s", "5", "5"}, array({kE51, kE52})},
      {"XRANGE", {"s", "+5-+1", "5-1"}, array({kE51})},
      {"XRANGE", {"s", "5-2", "5-1"}, "[]"},
      {"XRANGE", {"s", "(5-1", "5-1"}, "[]"},
      {"XRANGE", {"s", "5-1", "(5-1"}, "[]"},
      {"XRANGE", {"s", "(+", "+"}, "[]"},
      {"XRANGE", {"s", "-", "(-"}, "[]"},
      {"XRANGE", {"s", "-", "+", "COUNT", "2"}, array({kE51, kE52})},
      {"XRANGE", {"s", "-", "+", "count", "9", "COUNT", "1"}, array({kE51})},
      {"XRANGE", {"s", "-", "+", "COUNT", "0"}, "[]"},
      {"XRANGE", {"s", "-", "+", "LIMIT", "2"}, "error: ERR syntax error"},
      {"XRANGE", {"s", "-", "+", "COUNT"}, "error: ERR syntax error"},
      {"XRANGE",
       {"s", "-", "+", "COUNT", "x"},
       "error: ERR value is not an integer or out of range"},
      {"XRANGE", {"s", "x", "+"}, kInvalidId},
      {"XRANGE", {"s", "-", "5-3-1"}, kInvalidId},
      {"XRANGE", {"s", "(", "+"}, kInvalidId},
      {"XRANGE", {"s", "5-", "+"}, kInvalidId},
      {"XRANGE", {"s", "-5", "+"}, kInvalidId},
      {"XRANGE", {"missing", "-", "+"}, "[]"},
      {"XRANGE", {"e", "-", "+"}, "[]"},
      {"XRANGE", {"str", "-", "+"}, kWrongTypeError},
      {"XRANGE", {"str", "5-2", "5-1"}, kWrongTypeError},
      {"XRANGE", {"s", "-"}, "error: ERR wrong number of arguments for 'xrange' command"},
  });
}

TEST_F(StreamCommandsTest, Xrevrange) {
  seed();
  // The upper bound comes first, so "-" to "+" is empty. The bare "5" is now the upper end and
  // reaches the highest sequence of 5, which is why 5-2 is included.
  run_steps({
      {"XREVRANGE", {"s", "+", "-"}, array({kE70, kE52, kE51})},
      {"XREVRANGE", {"s", "+", "-", "COUNT", "1"}, array({kE70})},
      {"XREVRANGE", {"s", "-", "+"}, "[]"},
      {"XREVRANGE", {"s", "(7-0", "5-1"}, array({kE52, kE51})},
      {"XREVRANGE", {"s", "5", "(5-1"}, array({kE52})},
      {"XREVRANGE", {"s", "+", "x"}, kInvalidId},
      {"XREVRANGE", {"s", "+", "-", "COUNT", "1", "JUSTID"}, "error: ERR syntax error"},
      {"XREVRANGE", {"str", "+", "-"}, kWrongTypeError},
      {"XREVRANGE", {"s", "+"}, "error: ERR wrong number of arguments for 'xrevrange' command"},
  });
}

TEST_F(StreamCommandsTest, Xclaim) {
  // One claim against a freshly seeded group, with the reply and the pending state it must leave.
  struct Case {
    std::initializer_list<std::string_view> args;
    std::string reply;
    // Need not be an ID that the claim moves: several cases watch it to show that nothing changed.
    StreamId watched;
    std::string pending;  // of the watched id afterwards
  };
  const std::string nogroup = "error: NOGROUP No such key 's' or consumer group 'zz' in XCLAIM";
  // The entry starts at "c1 1 100". A plain claim adds one to the count and keeps the idle time,
  // with or without JUSTID. The minimum idle time is inclusive, and FORCE passes over it.
  // RETRYCOUNT sets the count outright, and an unreadable value gives 0; IDLE does likewise for
  // the idle time, but without a value it is ignored. Naming 5-1 twice claims it twice, hence two
  // rows and a count of 3. FORCE also makes a pending entry for 7-0, starting at count 1 and idle
  // 0, but not for 9-9, which the stream lacks.
  const Case cases[] = {
      {{"s", "g", "c2", "0", "5-1"}, array({kE51}), {5, 1}, "c2 2 100"},
      {{"s", "g", "c2", "0", "5-1", "JUSTID"}, R"(["5-1"])", {5, 1}, "c2 2 100"},
      {{"s", "g", "c2", "100", "5-1"}, array({kE51}), {5, 1}, "c2 2 100"},
      {{"s", "g", "c2", "3600000", "5-1"}, "[]", {5, 1}, "c1 1 100"},
      {{"s", "g", "c2", "3600000", "5-1", "force"}, array({kE51}), {5, 1}, "c2 2 100"},
      {{"s", "g", "c2", "0", "5-1", "RETRYCOUNT", "7"}, array({kE51}), {5, 1}, "c2 7 100"},
      {{"s", "g", "c2", "0", "5-1", "RETRYCOUNT", "x"}, array({kE51}), {5, 1}, "c2 0 100"},
      {{"s", "g", "c2", "0", "5-1", "IDLE", "0"}, array({kE51}), {5, 1}, "c2 2 0"},
      {{"s", "g", "c2", "0", "5-1", "Idle", "5000"}, array({kE51}), {5, 1}, "c2 2 5000"},
      {{"s", "g", "c2", "0", "5-1", "IDLE", "x"}, array({kE51}), {5, 1}, "c2 2 0"},
      {{"s", "g", "c2", "0", "5-1", "IDLE"}, array({kE51}), {5, 1}, "c2 2 100"},
      {{"s", "g", "c1", "0", "5-1"}, array({kE51}), {5, 1}, "c1 2 100"},
      {{"s", "g", "c2", "0", "5", "5-1", "TIME", "123"}, array({kE51}), {5, 1}, "c2 2 100"},
      {{"s", "g", "c2", "0", "5-1", "5-1"}, array({kE51, kE51}), {5, 1}, "c2 3 100"},
      {{"s", "g", "c2", "0", "7-0", "FORCE"}, array({kE70}), {7, 0}, "c2 1 0"},
      {{"s", "g", "c2", "0", "7-0"}, "[]", {7, 0}, "none"},
      {{"s", "g", "c2", "0", "9-9", "FORCE"}, "[]", {9, 9}, "none"},
      {{"s", "zz", "c2", "0", "5-1"}, nogroup, {5, 1}, "c1 1 100"},
      {{"s", "g", "c2", "x", "5-1"},
       "failure: ERR Invalid min-idle-time argument for XCLAIM",
       {5, 1},
       "c1 1 100"},
      {{"s", "g", "c2", "-1", "5-1"},
       "failure: ERR Invalid min-idle-time argument for XCLAIM",
       {5, 1},
       "c1 1 100"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string_view arg : c.args) trace += " " + std::string(arg);
    SCOPED_TRACE(trace);
    seed();
    // Stamps the entries with the current time, so it must come before the clock moves. The
    // advance then gives exactly 100 ms idle in each round, however far earlier rounds moved the
    // clock.
    seed_group();
    clock.advance(100ms);
    EXPECT_EQ(run("XCLAIM", c.args), c.reply);
    EXPECT_EQ(pending_of(c.watched), c.pending);
  }
}

TEST_F(StreamCommandsTest, XclaimOfADeletedEntryMovesItWithoutARow) {
  seed();
  seed_group();
  // Pending entries outlive the stream entry they name. Claiming one moves it and raises its
  // count, but gives no row because there are no fields to show. JUSTID needs no fields and so
  // still returns the ID.
  run_steps({
      {"XDEL", {"s", "5-2"}, "1"},
      {"XCLAIM", {"s", "g", "c2", "0", "5-2"}, "[]"},
      {"XCLAIM", {"s", "g", "c3", "0", "5-2", "JUSTID"}, R"(["5-2"])"},
      {"XCLAIM", {"s", "g", "c4", "0", "5-2", "1-0"}, "[]"},
      {"XCLAIM",
       {"missing", "g", "c", "0", "1-0"},
       "error: NOGROUP No such key 'missing' or consumer group 'g' in XCLAIM"},
      {"XCLAIM", {"str", "g", "c", "0", "1-0"}, kWrongTypeError},
      {"XCLAIM", {"s", "g", "c", "0"}, "error: ERR wrong number of arguments for 'xclaim' command"},
  });
  // Three claims raised the count from 1 to 4, through c2, c3 and c4. The clock did not move, so
  // the idle time is 0.
  EXPECT_EQ(pending_of({5, 2}), "c4 4 0");
  EXPECT_FALSE(stream("s").groups.at("g").consumers.contains("c")) << "made only when it claims";
}

TEST_F(StreamCommandsTest, XclaimTakesTheIdFromEveryConsumerThatHoldsIt) {
  seed();
  seed_group();
  // As a data file may hold it: 5-1 pending under two consumers.
  stream("s").groups.at("g").consumers[store::Bytes("c3")].pending[StreamId{5, 1}] =
      store::PendingEntry{4, clock.now()};
  EXPECT_EQ(run("XCLAIM", {"s", "g", "c2", "0", "5-1", "JUSTID"}), R"(["5-1"])");
  const std::string held = pending_of({5, 1});
  // The new count is one above that of either old holder, 1 under c1 or 4 under c3, and the test
  // accepts both. One name in the text means that both old holders lost the ID.
  EXPECT_TRUE(held == "c2 2 0" || held == "c2 5 0") << held;
  EXPECT_EQ(run("XACK", {"s", "g", "5-1"}), "1");
  EXPECT_EQ(pending_of({5, 1}), "none");
}

// Adding an entry is what requests the wake-up, on a new key as on an existing one. Refused adds,
// reads, deletes and changes to a group leave it unset.
TEST_F(StreamCommandsTest, OnlyAnXaddThatAddsRequestsTheStreamWakeUp) {
  seed();
  seed_group();
  struct Case {
    std::string_view name;
    std::initializer_list<std::string_view> args;
    bool stream;
  };
  const Case cases[] = {
      {"XADD", {"s", "*", "f", "v"}, true},
      {"XADD", {"new", "8-0", "f", "v"}, true},
      {"XADD", {"s", "1-0", "f", "v"}, false},
      {"XADD", {"s", "5", "f", "v"}, false},
      {"XADD", {"s", "5-x", "f", "v"}, false},
      {"XADD", {"str", "*", "f", "v"}, false},
      {"XADD", {"s", "*", "f"}, false},
      {"XDEL", {"s", "5-1"}, false},
      {"XACK", {"s", "g", "5-2"}, false},
      {"XCLAIM", {"s", "g", "c", "0", "7-0", "FORCE"}, false},
      {"XREAD", {"STREAMS", "s", "0"}, false},
      {"XRANGE", {"s", "-", "+"}, false},
  };
  // The state is not seeded again between cases, so their order counts. The trace takes the first
  // two arguments, so a new case needs at least two.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(*c.args.begin()) + " " +
                 std::string(*std::next(c.args.begin())));
    // Compares both flags, so a stream command that asked for the list wake-up would fail as well.
    EXPECT_EQ(wake_of(c.name, c.args), (WakeRequests{.stream = c.stream, .list = false}));
  }
}

// Scripts and the Store's methods work on the same streams with the same rules.
using StoreStreamScriptsTest = StoreScriptTest;

// The error after the append neither removes the entry nor holds back the signal: the stream
// waiter fires, the list waiter does not, and the length is 1.
TEST_F(StoreStreamScriptsTest, AnAppendFiresTheStreamSignalAfterTheRun) {
  auto stream_waiter = store.stream_wakeup()->arm();
  auto list_waiter = store.list_wakeup()->arm();
  EXPECT_EQ(eval("redis.call('XADD', 's', '5-1', 'f', 'v') error('after the append')"),
            "failure: user_script:1: after the append");
  EXPECT_TRUE(stream_waiter.fired());
  EXPECT_FALSE(list_waiter.fired());
  EXPECT_EQ(store.xlen("s").value(), 1u);
}

TEST_F(StoreStreamScriptsTest, ARefusedAppendFiresNothing) {
  auto stream_waiter = store.stream_wakeup()->arm();
  // The error is caught, so the run ends normally. No entry was added, and that alone keeps the
  // signal quiet.
  EXPECT_EQ(eval("return redis.pcall('XADD', 's', '0-0', 'f', 'v').err"),
            "\"ERR The ID specified in XADD is equal or smaller than the target stream top item\"");
  EXPECT_FALSE(stream_waiter.fired());
}

TEST_F(StoreStreamScriptsTest, AScriptClaimIsSeenByTheMethods) {
  ASSERT_TRUE(store.xadd("s", store::new_hash_value(), StreamId{1, 0}).has_value());
  ASSERT_TRUE(store.xgroup_create("s", "g", StreamId{}, false).has_value());
  // Reading with ">" hands 1-0 to consumer a, which makes it pending and gives the script
  // something to claim.
  ASSERT_TRUE(store
                  .xreadgroup("g", "a", store::testing::list({"s"}), std::vector<std::string>{">"},
                              std::nullopt)
                  .has_value());
  EXPECT_EQ(eval("return redis.call('XCLAIM', 's', 'g', 'b', '0', '1-0', 'JUSTID')"), R"(["1-0"])");
  const store::PendingSummary summary = store.xpending("s", "g").value();
  EXPECT_EQ(summary.total, 1u);
  // Consumer a holds nothing after the claim and gets no row, so b is the single one. The
  // assertion also guards the index in the next line.
  ASSERT_EQ(summary.consumer_counts.size(), 1u);
  EXPECT_EQ(summary.consumer_counts[0].first, store::Bytes("b"));
  // The acknowledgement made by the script is visible to xpending, which then counts 0.
  EXPECT_EQ(eval("return redis.call('XACK', 's', 'g', '1-0')"), "1");
  EXPECT_EQ(store.xpending("s", "g")->total, 0u);
}

}  // namespace
}  // namespace halyard::scripting::testing
