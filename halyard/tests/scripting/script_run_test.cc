// Whole script runs: the environment, redis.call and redis.pcall, argument texts, and the
// conversion of what a script returns.
#include "halyard/src/scripting/script_run.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "halyard/tests/scripting/script_testing.h"

namespace halyard::scripting::testing {
namespace {

// Runs scripts against one key map that lasts for the whole test. Keys written by one eval are
// there for the next, which lets tests tell stored data from the Lua state of a run.
class ScriptRunTest : public ::testing::Test {
 protected:
  // Keys and arguments are held in locals while the script runs, and the null pointer means there
  // is no publisher. The outcome is returned as text, where "error:" is an error reply the script
  // returned and "failure:" means the run itself failed.
  std::string eval(std::string_view script, std::initializer_list<std::string_view> keys = {},
                   std::initializer_list<std::string_view> args = {}) {
    const std::vector<store::Bytes> key_list = words(keys);
    const std::vector<store::Bytes> arg_list = words(args);
    return show(run_eval(script, key_list, arg_list, data, nullptr).outcome);
  }
  // Reads through the command directly, without Lua, so what a script stored is checked apart from
  // how its return values are converted.
  std::string get(std::string_view key) {
    const std::vector<store::Bytes> args = words({key});
    CommandContext context{data, nullptr};
    return show(run_script_command("GET", args, context));
  }

  // Must be declared before data, whose initializer uses it: members are built in the order of
  // their declaration.
  ManualClock clock;
  store::KeySpace data{clock.as_clock()};
};

// One script with the text its outcome should show. The label names the test in the parameterized
// suite and the trace in the loops.
struct Case {
  const char* label;
  std::string_view script;
  std::string expected;

  // GoogleTest finds this friend through the argument's type and prints the label in place of the
  // struct's raw bytes.
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }
};

class ScriptValueTest : public ScriptRunTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ScriptValueTest, Converts) { EXPECT_EQ(eval(GetParam().script), GetParam().expected); }

// Infinite floats returned by a script are held to these bounds: math.huge gives this one,
// -math.huge the one below. The lower bound also serves as the text of math.mininteger when it is
// passed as an argument.
const std::string kMax = std::to_string(std::numeric_limits<std::int64_t>::max());
const std::string kMin = std::to_string(std::numeric_limits<std::int64_t>::min());

// Floats lose their fraction toward zero, so -3.9 gives -3, and NaN gives 0. Tables end at the
// first nil, and an err field wins over ok only if it is a string. A script may be a bare
// expression, but one that compiled and then failed is not tried a second time, which would repeat
// its commands. With redis.call an error reply ends the run unless Lua's pcall catches it, while
// redis.pcall hands it back as a table. Labels become test names, so they must be unique and use
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Returned, ScriptValueTest,
    ::testing::Values(
        Case{"bare_expression", "1", "1"}, Case{"return_integer", "return 1", "1"},
        Case{"nothing", "local x = 1", "nil"}, Case{"nil", "return nil", "nil"},
        Case{"false", "return false", "nil"}, Case{"true", "return true", "1"},
        Case{"float_down", "return 3.9", "3"}, Case{"float_negative", "return -3.9", "-3"},
        Case{"not_a_number", "return 0/0", "0"}, Case{"huge", "return math.huge", kMax},
        Case{"minus_huge", "return -math.huge", kMin}, Case{"string", "return 'text'", "\"text\""},
        Case{"stops_at_first_nil", "return {1, 2, nil, 4}", "[1, 2]"},
        Case{"err_wins", "return {err = 'bad', ok = 'fine'}", "error: bad"},
        Case{"err_not_a_string", "return {err = 5, ok = 'fine'}", "status: fine"},
        Case{"nested", "return {1, 'a', {false}, {ok = 'OK'}, {err = 'E'}}",
             "[1, \"a\", [nil], status: OK, error: E]"},
        Case{"function", "return print", "nil"},
        Case{"metatables_ignored", "return setmetatable({}, {__index = function() return 'x' end})",
             "[]"},
        Case{"invalid_utf8_in_error", "return {err = '\\xff!'}", "error: \xEF\xBF\xBD!"},
        Case{"self_containing", "local t = {} t[1] = t return t",
             "failure: ERR reply tables nest more than 1000 levels deep"},
        Case{"no_debug_library", "return debug == nil", "1"},
        Case{"lone_call_without_return", "redis.call('SET', 'k', 'v')", "status: OK"},
        Case{"missing_key_is_false", "return redis.call('get', 'nope') == false", "1"},
        Case{"status_is_ok_table", "return redis.call('set', 'k', 'v').ok", "\"OK\""},
        Case{"pcall_without_arguments", "return redis.pcall()",
             "error: ERR wrong number of arguments for 'redis.pcall'"},
        Case{"call_without_arguments", "return redis.call()",
             "failure: ERR wrong number of arguments for 'redis.call'"},
        Case{"call_with_a_number_name", "return redis.call(1)",
             "failure: ERR first argument must be a string"},
        Case{"pcall_with_a_number_name", "return redis.pcall(1)",
             "error: ERR first argument must be a string"},
        Case{"pcall_goes_on", "local r = redis.pcall('get') return {r.err, 'after'}",
             "[\"ERR wrong number of arguments for 'get' command\", \"after\"]"},
        Case{"call_error_caught_by_pcall",
             "local ok, e = pcall(redis.call, 'nosuch') return {ok, e}",
             "[nil, \"ERR unknown command 'NOSUCH'\"]"},
        Case{"unknown_name_upper_cased", "return redis.call('fooé')",
             "failure: ERR unknown command 'FOOÉ'"},
        Case{"full_case_mapping", "return redis.call('aßb')",
             "failure: ERR unknown command 'ASSB'"},
        Case{"float_error_value", "error(2^70)", "failure: 1180591620717411300000"},
        Case{"error_reply_raises", "return redis.call('get')",
             "failure: ERR wrong number of arguments for 'get' command"},
        Case{"lua_error", "error('boom')", "failure: user_script:1: boom"},
        Case{"compile_error", "return +", "failure: user_script:1: unexpected symbol near '+'"},
        Case{"runtime_error_not_retried", "nosuch()",
             "failure: user_script:1: attempt to call a nil value (global 'nosuch')"},
        Case{"loadlib_refused", "return package.loadlib('x', 'y')",
             "failure: user_script:1: loading C libraries is not allowed"},
        Case{"c_modules_refused",
             "local ok, e = pcall(require, 'nosuch') return string.find(e, \"C modules can't "
             "be loaded\", 1, true) ~= nil and #package.searchers",
             "3"},
        Case{"lua_modules_still_searched",
             "local ok, e = pcall(require, 'nosuch') return string.find(e, 'package.preload', "
             "1, true) ~= nil",
             "1"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// unpack stands last in the table because Lua cuts a call in any earlier place down to one value.
// KEYS and ARGV are counted separately and start at 1.
TEST_F(ScriptRunTest, KeysAndArgvInOrder) {
  EXPECT_EQ(eval("return {KEYS[1], #KEYS, #ARGV, unpack(ARGV)}", {"k1", "k2"}, {"a", "b", "c"}),
            "[\"k1\", 2, 3, \"a\", \"b\", \"c\"]");
}

// Floats go to commands as float_text writes them, so 3.0 is stored as "3" and 2^70 with its
// zeros, while integers keep their exact digits. Booleans, nil and tables become empty text and
// are not refused. A nil in the last place still counts as an argument, since SET with a key alone
// would be an error.
TEST_F(ScriptRunTest, ArgumentsBecomeText) {
  struct ArgCase {
    std::string_view value;
    std::string stored;
  };
  const ArgCase cases[] = {
      {"3.0", "3"},
      {"0.5", "0.5"},
      {"1e21", "1000000000000000000000"},
      {"1e-7", "0.0000001"},
      {"2^70", "1180591620717411300000"},
      {"-0.0", "-0"},
      {"0.1 + 0.2", "0.30000000000000004"},
      {"math.huge", "inf"},
      {"-math.huge", "-inf"},
      {"0/0", "NaN"},
      {"-42", "-42"},
      {"math.mininteger", kMin},
      {"true", ""},
      {"nil", ""},
      {"{}", ""},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is pasted in as Lua source, so an entry such as 0/0 is computed by the script and
    // reaches the command as a float, not as text.
    const std::string script = "return redis.call('SET', 'k', " + std::string(c.value) + ")";
    // Stops here if the SET failed, since get would then read the value left by the previous case.
    ASSERT_EQ(eval(script), "status: OK");
    EXPECT_EQ(get("k"), "\"" + c.stored + "\"");
  }
}

TEST_F(ScriptRunTest, PrecompiledChunksAreRefused) {
  // Dumping a function is allowed; it is loading the result that must fail. This gives the test a
  // real binary chunk from the same Lua library, with no bytes written out by hand.
  const ScriptOutcome dumped =
      run_eval("return string.dump(function() return 1 end)", {}, {}, data, nullptr).outcome;
  ASSERT_TRUE(dumped && dumped->kind() == ScriptReply::Kind::Bulk);
  const std::string binary = dumped->bulk_bytes().to_string();
  // A chunk given as the script itself fails the run, whereas the cases below meet the refusal
  // inside a running script.
  EXPECT_EQ(show(run_eval(binary, {}, {}, data, nullptr).outcome),
            "failure: attempt to load a binary chunk (mode is 't')");

  // `put` writes a chunk to a new temporary file and gives its path; the files are removed
  // after the case's body has run.
  const std::string setup =
      "local made = {} "
      "local function put(text) local path = os.tmpname() made[#made + 1] = path "
      "local f = assert(io.open(path, 'wb')) f:write(text) f:close() return path end "
      "local binary = string.dump(function() return 1 end) "
      "local refusal = [[attempt to load a binary chunk (mode is 't')]] "
      "local result = (function() ";
  // Closes the function that setup opened around the body. A return in the body therefore leaves
  // that function only, and the files are still removed before the script returns. Just the first
  // result is kept. An error raised by the body would skip the removal, so calls expected to raise
  // are wrapped in pcall.
  const std::string cleanup =
      " end)() for _, path in ipairs(made) do os.remove(path) end "
      "return result";
  // The same words as the Lua local named refusal in setup; the two have to change together.
  const std::string refusal = "attempt to load a binary chunk (mode is 't')";
  struct Case {
    const char* label;
    std::string body;
    std::string expected;
  };
  // Every way to load code is tried with a binary chunk and with text that must still work. Asking
  // for mode 'b' does not lift the refusal. load returns nil and a message, while dofile and
  // require raise, hence their pcall. In the require cases package.path is one file's path with no
  // question mark in it, so any module name leads to that file; the 1 from find shows that the
  // message begins with the expected words.
  const Case cases[] = {
      {"load", "local f, e = load(binary) return {tostring(f), e}",
       "[\"nil\", \"" + refusal + "\"]"},
      {"load_asking_for_binary", "local f, e = load(binary, 'c', 'b') return {tostring(f), e}",
       "[\"nil\", \"" + refusal + "\"]"},
      {"load_text_with_env", "return load('return x', 'c', 'bt', {x = 5})()", "5"},
      {"load_reader_function",
       "local parts = {'return ', '6'} local i = 0 "
       "return load(function() i = i + 1 return parts[i] end)()",
       "6"},
      {"load_bad_argument", "return select(2, pcall(load, 5))",
       "\"bad argument #1 to 'load' (function expected, got number)\""},
      {"loadfile", "local f, e = loadfile(put(binary)) return {tostring(f), e}",
       "[\"nil\", \"" + refusal + "\"]"},
      {"loadfile_text", "return loadfile(put('return 7'))()", "7"},
      {"dofile", "return select(2, pcall(dofile, put(binary)))", "\"" + refusal + "\""},
      {"dofile_text", "return dofile(put('return 8, 9'))", "8"},
      {"require",
       "package.path = put(binary) local ok, e = pcall(require, 'bin') "
       "return {tostring(ok), e:find(\"error loading module 'bin' from file '\", 1, true), "
       "e:sub(-#refusal) == refusal}",
       "[\"false\", 1, 1]"},
      {"require_text", "package.path = put('return {value = 10}') return require('txt').value",
       "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(eval(setup + c.body + cleanup), c.expected);
  }
}

// The script answers 1 if it finds the marker it sets itself, so the second 0 shows that the
// global went away with the first run.
TEST_F(ScriptRunTest, GlobalsDoNotOutliveARun) {
  const std::string_view script = "if marker then return 1 end marker = true return 0";
  EXPECT_EQ(eval(script), "0");
  EXPECT_EQ(eval(script), "0");
}

// Whatever a run changes in its state, the next run starts from a state as newly built.
TEST_F(ScriptRunTest, EachRunStartsFromANewState) {
  struct Case {
    const char* label;
    std::string_view change;
    std::string_view check;
    std::string expected;
  };
  // Each change damages something a script can reach, and its check would see the damage if the
  // state were kept. #{table.insert} is 1 when the function is there and 0 when it is nil.
  // collectgarbage('incremental') returns the mode in force before the call, so "incremental"
  // shows that the generational mode did not carry over.
  const Case cases[] = {
      {"library_field", "string.extra = 1 table.insert = nil",
       "return {string.extra == nil, #{table.insert}}", "[1, 1]"},
      {"string_metatable", "getmetatable('').__index = {}", "return ('abc'):upper()", "\"ABC\""},
      {"globals_metatable", "setmetatable(_G, {__index = function() return 5 end})",
       "return nosuch == nil", "1"},
      {"redis_table", "redis.call = nil redis.extra = 1",
       "return {redis.call('SET', 'k', 'v').ok, redis.extra == nil}", "[\"OK\", 1]"},
      {"unpack_and_keys", "unpack = nil KEYS[5] = 'x'",
       "return {#KEYS, select('#', unpack({1, 2}))}", "[0, 2]"},
      {"loaded_modules", "package.loaded.extra = {} package.preload.other = function() end",
       "return {package.loaded.extra == nil, package.preload.other == nil}", "[1, 1]"},
      {"search_path", "package.path = 'x'", "return package.path ~= 'x'", "1"},
      {"collector", "collectgarbage('stop') collectgarbage('generational')",
       "return {collectgarbage('isrunning'), collectgarbage('incremental')}",
       "[1, \"incremental\"]"},
      {"default_output", "io.output(io.stderr)", "return io.output() == io.stdout", "1"},
      {"file_methods", "getmetatable(io.stdout).__index.write = nil",
       "return type(io.stdout.write)", "\"function\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The result is dropped, as only the effect on the Lua state matters; the check has to go in a
    // second eval to get a new one.
    eval(c.change);
    EXPECT_EQ(eval(c.check), c.expected);
  }
}

// Closing a run's state finalizes its objects and closes the files it left open, while the
// run's commands still reach the key map.
TEST_F(ScriptRunTest, ARunsStateIsClosedAtItsEnd) {
  // Nothing in the script forces a collection, so the finalizer is certain to have run by the time
  // eval returns only if the state is closed. The key map and the command context must therefore
  // outlive the state.
  EXPECT_EQ(eval("setmetatable({}, {__gc = function() redis.call('SET', 'finalized', 'yes') end}) "
                 "return 1"),
            "1");
  EXPECT_EQ(get("finalized"), "\"yes\"");

  // The script never closes or flushes the file, so its text may still sit in a buffer when the
  // script returns. Finding it on disk afterwards shows that the file was closed with the state.
  const std::string reply = eval(
      "local path = os.tmpname() local f = io.open(path, 'w') "
      "f:write('left open') return path");
  // A reply of two characters would be a pair of quotes around nothing. The check also keeps the
  // subtraction in the next step from wrapping round.
  ASSERT_TRUE(reply.size() > 2);
  // Takes off the quotes that show puts around a Bulk reply.
  const std::string path = reply.substr(1, reply.size() - 2);
  std::ifstream file(path);
  const std::string contents((std::istreambuf_iterator<char>(file)), {});
  std::remove(path.c_str());
  EXPECT_EQ(contents, "left open");
}

// A script run again gives what it gave the first time, errors with their lines included.
TEST_F(ScriptRunTest, ARunAgainBehavesAsTheFirst) {
  const Case cases[] = {
      {"bare_expression", "1 + 1", "2"},
      {"statements", "local x = 'a' return x .. 'b'", "\"ab\""},
      {"runtime_error_line", "local x = 1\nerror('late')", "failure: user_script:2: late"},
      {"compile_error", "return +", "failure: user_script:1: unexpected symbol near '+'"},
      {"keys_each_run", "return KEYS[1]", "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(eval(c.script), c.expected);
    // The same call on purpose: a result or line number that changed on the second run would fail
    // here.
    EXPECT_EQ(eval(c.script), c.expected);
  }
  // The same text with other keys must see the keys of its own run, so anything kept from an
  // earlier run may not include KEYS.
  EXPECT_EQ(eval("return KEYS[1]", {"first"}), "\"first\"");
  EXPECT_EQ(eval("return KEYS[1]", {"second"}), "\"second\"");
}

// A failing script is not rolled back: the SET before the error stays in the map, although the
// caller sees a failure.
TEST_F(ScriptRunTest, CommandsBeforeAFailureStayApplied) {
  EXPECT_EQ(eval("redis.call('SET', 'a', '1') error('late')"), "failure: user_script:1: late");
  EXPECT_EQ(get("a"), "\"1\"");
}

// Inside a coroutine the command is called from a Lua thread other than the main one, so
// redis.call must take its arguments from, and leave its reply on, the stack of the thread that
// called it.
TEST_F(ScriptRunTest, CoroutinesMayCallCommands) {
  EXPECT_EQ(eval("local co = coroutine.wrap(function() return redis.call('SET', 'c', 'v') end) "
                 "return co()"),
            "status: OK");
}

}  // namespace
}  // namespace halyard::scripting::testing
