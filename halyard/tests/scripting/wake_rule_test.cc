// The wake-up rule read from both doors: a Store operation fires the signal that a script's
// command of the same name asks for, on the same outcomes. LINSERT is the one command whose
// doors differ.
#include "halyard/src/store/wake_rule.h"

#include <functional>
#include <string>

#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

using store::InsertPosition;
using store::ListEnd;
using store::testing::b;
using store::testing::list;

// One operation told twice: `command` with `args` goes through the script table, `method` runs
// against a Store, and `script` and `store` hold the wakes expected of each. They differ when
// LINSERT finds its pivot: the script asks for a list wake, the Store fires none.
struct WakeCase {
  const char* name;
  std::string_view command;
  // Does not own the array of words, which lives as long as the `cases` array, so a WakeCase
  // copied out must not outlast it.
  std::initializer_list<std::string_view> args;
  std::function<void(store::Store&)> method;
  WakeRequests script;
  WakeRequests store;
};

constexpr WakeRequests kList{.list = true};
constexpr WakeRequests kStream{.stream = true};
constexpr WakeRequests kNone{};

// The same f/v pair the XADD cases pass as words, so both doors add an equal entry.
store::StreamFields one_field() {
  store::StreamFields fields = store::new_hash_value();
  fields.insert_or_assign(b("f"), b("v"));
  return fields;
}

TEST(WakeRule, TheStoreAndTheScriptTableWakeByTheSameRule) {
  const WakeCase cases[] = {
      {"lpush",
       "LPUSH",
       {"l", "x"},
       [](store::Store& s) { (void)s.lpush("l", list({"x"})); },
       kList,
       kList},
      {"refused rpush",
       "RPUSH",
       {"str", "x"},
       [](store::Store& s) { (void)s.rpush("str", list({"x"})); },
       kNone,
       kNone},
      {"lmove",
       "LMOVE",
       {"l", "m", "LEFT", "RIGHT"},
       [](store::Store& s) { (void)s.lmove("l", "m", ListEnd::Left, ListEnd::Right); },
       kList,
       kList},
      {"lmove from missing",
       "LMOVE",
       {"none", "m", "LEFT", "RIGHT"},
       [](store::Store& s) { (void)s.lmove("none", "m", ListEnd::Left, ListEnd::Right); },
       kNone,
       kNone},
      {"rpoplpush",
       "RPOPLPUSH",
       {"l", "m"},
       [](store::Store& s) { (void)s.lmove("l", "m", ListEnd::Right, ListEnd::Left); },
       kList,
       kList},
      {"linsert",
       "LINSERT",
       {"l", "BEFORE", "a", "x"},
       [](store::Store& s) { (void)s.linsert("l", InsertPosition::Before, "a", b("x")); },
       kList,
       kNone},
      {"linsert without pivot",
       "LINSERT",
       {"l", "BEFORE", "zz", "x"},
       [](store::Store& s) { (void)s.linsert("l", InsertPosition::Before, "zz", b("x")); },
       kNone,
       kNone},
      {"lpop",
       "LPOP",
       {"l"},
       [](store::Store& s) { (void)s.lpop("l", std::nullopt); },
       kNone,
       kNone},
      {"xadd",
       "XADD",
       {"s", "*", "f", "v"},
       [](store::Store& s) { (void)s.xadd("s", one_field(), std::nullopt); },
       kStream,
       kStream},
      {"refused xadd",
       "XADD",
       {"str", "*", "f", "v"},
       [](store::Store& s) { (void)s.xadd("str", one_field(), std::nullopt); },
       kNone,
       kNone},
  };
  for (const WakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own clock, key space and Store, so a pop or move in one cannot change
    // what the next finds.
    ManualClock clock;
    store::KeySpace data{clock.as_clock()};
    CommandContext context{data, nullptr};
    const std::vector<store::Bytes> setup_list = words({"l", "a"});
    const std::vector<store::Bytes> setup_string = words({"str", "v"});
    // Both doors start from a list "l" of one element and a string "str". A push or XADD on "str"
    // meets the wrong type, which is how the refused cases come to wake nothing.
    ASSERT_EQ(show(run_script_command("RPUSH", setup_list, context)), "1");
    ASSERT_EQ(show(run_script_command("SET", setup_string, context)), "status: OK");
    const std::vector<store::Bytes> args = words(c.args);
    EXPECT_EQ(script_call(c.command, args, context).wake, c.script);

    store::Store store{clock.as_clock()};
    ASSERT_TRUE(store.rpush("l", list({"a"})));
    store.set("str", b("v"));
    // Armed after the setup, whose push would fire the list signal too and fail the cases that
    // expect no list wake.
    auto list_waiter = store.list_wakeup()->arm();
    auto stream_waiter = store.stream_wakeup()->arm();
    c.method(store);
    // Both signals are compared, so an lpush that also fired the stream signal fails. The
    // parentheses keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ((WakeRequests{.stream = stream_waiter.fired(), .list = list_waiter.fired()}),
              c.store);
  }
}

}  // namespace
}  // namespace halyard::scripting::testing
