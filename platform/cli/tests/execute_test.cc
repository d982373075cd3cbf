// What Execute prints and returns around the run: unknown commands, the version, deprecation
// notices, silencing, hooks, finalizers and the values commands carry.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>

#include "platform/cli/command.h"
#include "platform/cli/tests/run_tree.h"

namespace platform::cli {
namespace {

using testing::RunTree;

// app > meeting > (get, list), app > auth > login, app > status
class ExecuteTest : public ::testing::Test {
 protected:
  // `meeting` joins the root before it gets children, and `auth` gets its child first; both orders
  // build a working tree. The references returned by AddCommand() are kept as pointers, since the
  // unique_ptrs are empty once moved.
  void SetUp() override {
    auto meeting = std::make_unique<Command>("meeting");
    meeting_ = &root_.AddCommand(std::move(meeting));
    get_ = &meeting_->AddCommand(Leaf("get"));
    get_->flags().AddInteger(nullptr, "page", 0, "page").MarkDeprecated("use --page-token instead");
    // Bound to id_, so a test can see a parsed value arrive in a variable of the program; --page
    // has no variable and is read back from the flag.
    get_->flags().AddText(&id_, "meeting-id", "", "id");
    meeting_->AddCommand(Leaf("list"));
    auto auth = std::make_unique<Command>("auth");
    auth->AddCommand(Leaf("login"));
    root_.AddCommand(std::move(auth));
    root_.AddCommand(Leaf("status"));
  }

  // The run leaves two traces: the full path in ran_ and a line on the command's output stream. It
  // captures the fixture, so a tree built from these leaves must not run after the fixture is
  // gone.
  std::unique_ptr<Command> Leaf(const std::string& name) {
    auto leaf = std::make_unique<Command>(name);
    leaf->set_run([this](Command& command, const Args&) -> Result {
      ran_.push_back(command.CommandPath());
      command.out() << "ran " << command.name() << "\n";
      return {};
    });
    return leaf;
  }

  Command root_{"app"};
  Command* meeting_ = nullptr;
  Command* get_ = nullptr;
  std::string id_;
  std::vector<std::string> ran_;
};

// `run_line` is what follows the error line on the error stream, and is empty where none is
// expected.
struct UnknownCase {
  const char* label;
  Args args;
  std::string message;
  std::string run_line;
};

void PrintTo(const UnknownCase& c, std::ostream* out) { *out << c.label; }

// "meting" is one edit from "meeting", while "a" is three from "auth" and matches only as its
// beginning. Suggestions come from the children of the command reached so far, so "lis" is
// compared with those of `meeting`. With --bogus in front, the unknown word is still the one
// reported. In the last row `bash` was found and merely refuses the extra word, so no run line
// follows.
const UnknownCase kUnknownCases[] = {
    {"close_spelling",
     {"meting"},
     "unknown command \"meting\" for \"app\"\n\nDid you mean this?\n\tmeeting\n",
     "Run 'app --help' for usage.\n"},
    {"letter_case_ignored",
     {"STATU"},
     "unknown command \"STATU\" for \"app\"\n\nDid you mean this?\n\tstatus\n",
     "Run 'app --help' for usage.\n"},
    {"prefix",
     {"a"},
     "unknown command \"a\" for \"app\"\n\nDid you mean this?\n\tauth\n",
     "Run 'app --help' for usage.\n"},
    {"below_a_group_with_suggestion",
     {"meeting", "lis"},
     "unknown command \"lis\" for \"app meeting\"\n\nDid you mean this?\n\tlist\n",
     "Run 'app meeting --help' for usage.\n"},
    {"nothing_close",
     {"xyzzy"},
     "unknown command \"xyzzy\" for \"app\"",
     "Run 'app --help' for usage.\n"},
    {"after_flags",
     {"--bogus", "xyzzy"},
     "unknown command \"xyzzy\" for \"app\"",
     "Run 'app --help' for usage.\n"},
    {"below_a_group",
     {"meeting", "cancel"},
     "unknown command \"cancel\" for \"app meeting\"",
     "Run 'app meeting --help' for usage.\n"},
    {"shell_subcommand_takes_no_words",
     {"completion", "bash", "extra"},
     "unknown command \"extra\" for \"app completion bash\"",
     ""},
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from ExecuteTest.
class UnknownCommandTest : public ExecuteTest, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(UnknownCommandTest, ReportsTheWordWithSuggestionsAndTheRunLine) {
  const UnknownCase& c = GetParam();
  root_.set_silence_usage(true);
  const auto outcome = RunTree(root_, c.args);
  EXPECT_EQ(outcome.message(), c.message);
  // A message with suggestions already ends in a line feed, so the one added here leaves a blank
  // line before the run line.
  EXPECT_EQ(outcome.err, "Error: " + c.message + "\n" + c.run_line);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(ran_.empty());
}

INSTANTIATE_TEST_SUITE_P(Words, UnknownCommandTest, ::testing::ValuesIn(kUnknownCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The usage is not silenced here, yet the short run line still takes its place.
TEST_F(ExecuteTest, UnknownCommandShowsTheRunLineInsteadOfTheUsage) {
  const auto outcome = RunTree(root_, {"xyzzy"});
  EXPECT_EQ(outcome.err,
            "Error: unknown command \"xyzzy\" for \"app\"\nRun 'app --help' for usage.\n");
}

TEST_F(ExecuteTest, SilencedErrorsPrintNothing) {
  root_.set_silence_errors(true);
  root_.set_silence_usage(true);
  // One failure comes from finding the command and the other from parsing its flags; both must
  // stay silent while the result still reports them.
  for (const Args& args : {Args{"xyzzy"}, Args{"meeting", "get", "--bogus"}}) {
    const auto outcome = RunTree(root_, args);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST_F(ExecuteTest, DeprecatedFlagAnnouncesEachUseAndKeepsWorking) {
  // Two uses of --page in both spellings give two notices, and the later value, 3, stays.
  const auto outcome =
      RunTree(root_, {"meeting", "get", "--page", "2", "--page=3", "--meeting-id=7"});
  ASSERT_TRUE(outcome.result) << outcome.message();
  EXPECT_EQ(outcome.err,
            "Flag --page has been deprecated, use --page-token instead\n"
            "Flag --page has been deprecated, use --page-token instead\n");
  EXPECT_EQ(get_->LookupFlag("page")->AsInteger(), 3);
  EXPECT_EQ(id_, "7");
  EXPECT_EQ(outcome.out, "ran get\n");
}

// Setting a version is enough to get both --version and -v. In the template each {name} is
// replaced, not just the first.
TEST_F(ExecuteTest, DefaultVersionFlagAndTemplate) {
  root_.set_version("v2.3.4");
  auto outcome = RunTree(root_, {"--version"});
  EXPECT_EQ(outcome.out, "app version v2.3.4\n");
  root_.set_version_template("{name} {version} ({name})\n");
  outcome = RunTree(root_, {"-v"});
  EXPECT_EQ(outcome.out, "app v2.3.4 (app)\n");
}

TEST_F(ExecuteTest, ProgramsOwnVersionSwitchServes) {
  // Needs a root of its own, because the switch declared below must be the program's, with -V as
  // its shorthand.
  Command root("confab");
  root.set_version("v1.0.14");
  root.set_silence_usage(true);
  // A plain flag, not a persistent one, so `meeting --version` further down is an unknown flag.
  root.flags().AddSwitch(nullptr, "version", 'V', false, "version for confab");
  root.AddCommand(Leaf("meeting"));
  for (const Args& args : {Args{"-V"}, Args{"--version"}}) {
    const auto outcome = RunTree(root, args);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.out, "confab version v1.0.14\n");
  }
  const auto below = RunTree(root, {"meeting", "--version"});
  EXPECT_EQ(below.err, "Error: unknown flag: --version\n");
  // The program's own switch replaces the built-in one entirely, so the built-in -v is not
  // available either.
  EXPECT_EQ(RunTree(root, {"-v"}).message(), "unknown shorthand flag: 'v' in -v");
}

TEST_F(ExecuteTest, NoVersionFlagWithoutAVersion) {
  root_.set_silence_usage(true);
  // The flag exists only once a version has been set, so here it is unknown like any other.
  EXPECT_EQ(RunTree(root_, {"--version"}).message(), "unknown flag: --version");
}

// For `meeting get` only the hook of `meeting` runs; it does not add to the root's. `status` has
// no closer hook and uses the root's, and so does the built-in completion command. The recorded
// count covers the words after the command's path: "c" gives 1 and `completion fish` gives 0.
TEST_F(ExecuteTest, NearestPersistentHookRunsForTheChosenCommand) {
  std::vector<std::string> hooks;
  root_.set_persistent_pre_run([&hooks](Command& command, const Args& args) -> Result {
    hooks.push_back("root:" + command.CommandPath() + ":" + std::to_string(args.size()));
    return {};
  });
  meeting_->set_persistent_pre_run([&hooks](Command& command, const Args&) -> Result {
    hooks.push_back("meeting:" + command.CommandPath());
    return {};
  });
  ASSERT_TRUE(RunTree(root_, {"meeting", "get", "a", "b"}).result);
  ASSERT_TRUE(RunTree(root_, {"status", "c"}).result);
  ASSERT_TRUE(RunTree(root_, {"completion", "fish"}).result);
  EXPECT_EQ(hooks, (std::vector<std::string>{"meeting:app meeting get", "root:app status:1",
                                             "root:app completion fish:0"}));
}

TEST_F(ExecuteTest, HookErrorStopsTheRunAndKeepsItsCause) {
  root_.set_silence_usage(true);
  root_.set_persistent_pre_run([](Command&, const Args&) -> Result {
    return tl::unexpected(Error{"user config is empty, please use 'app auth login'", 1004});
  });
  const auto outcome = RunTree(root_, {"status"});
  ASSERT_FALSE(outcome.result);
  // any_cast throws unless the held type is exactly int, so this checks the type of the cause as
  // well as its value.
  EXPECT_EQ(std::any_cast<int>(outcome.result.error().cause), 1004);
  EXPECT_EQ(outcome.err, "Error: user config is empty, please use 'app auth login'\n");
  EXPECT_TRUE(ran_.empty());
}

TEST_F(ExecuteTest, ErrorLineShowsTheMessagesControlsAndInvalidBytesAsEscapes) {
  root_.set_silence_usage(true);
  // The literal is split because a hex escape takes in every hex digit after it: "\x9B2" would be
  // read as one number. The parts cover an escape byte, the two-byte form of U+009B, a delete byte
  // and a byte that is not UTF-8.
  const std::string message =
      "read x\x1b[31my: \xC2\x9B"
      "2J\x7f\xFF\nsecond line";
  root_.set_persistent_pre_run(
      [&message](Command&, const Args&) -> Result { return tl::unexpected(Error{message}); });
  const auto outcome = RunTree(root_, {"status"});
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.message(), message) << "the caller gets the message as the run gave it";
  EXPECT_EQ(outcome.err, "Error: read x\\x1b[31my: \\u009b2J\\x7f\\xff\nsecond line\n");
}

// Covers help, a normal run and an unknown command. The count stays at 1 after the second run
// because a finalizer is dropped once it has run; the third run needs a new one.
TEST_F(ExecuteTest, FinalizersRunOnEveryPathAndOnlyOnce) {
  int runs = 0;
  root_.OnFinalize([&runs] { ++runs; });
  ASSERT_TRUE(RunTree(root_, {"--help"}).result);
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(RunTree(root_, {"status"}).result);
  EXPECT_EQ(runs, 1);
  root_.OnFinalize([&runs] { ++runs; });
  EXPECT_FALSE(RunTree(root_, {"xyzzy"}).result);
  EXPECT_EQ(runs, 2);
}

// The finalizer in the middle throws while "boom" is already unwinding. A second exception
// escaping then would end the process, so it has to be caught for "third" to be recorded and the
// caller to get an exception.
TEST_F(ExecuteTest, FinalizersRunWhileAnExceptionUnwinds) {
  std::vector<std::string> events;
  root_.set_persistent_pre_run([&events](Command& command, const Args&) -> Result {
    command.OnFinalize([&events] { events.push_back("first"); });
    command.OnFinalize([] { throw std::runtime_error("finalizer fails too"); });
    command.OnFinalize([&events] { events.push_back("third"); });
    return {};
  });
  auto crash = std::make_unique<Command>("crash");
  crash->set_run([](Command&, const Args&) -> Result { throw std::runtime_error("boom"); });
  root_.AddCommand(std::move(crash));
  EXPECT_THROW(RunTree(root_, {"crash"}), std::runtime_error);
  EXPECT_EQ(events, (std::vector<std::string>{"first", "third"}));
}

TEST_F(ExecuteTest, ValuesAndAnnotationsTravelWithTheCommands) {
  // The explicit std::string matters: any_cast<std::string> in the run matches only that exact
  // type, not a character pointer.
  root_.SetValue("trace", std::string("t-1"));
  get_->annotations()["apiCmd"] = "meeting_get";
  // Replaces the run that Leaf() installed. The value is set on the root and found from `get` by
  // walking up, while the annotation belongs to `get` itself.
  get_->set_run([](Command& command, const Args&) -> Result {
    const std::any* trace = command.FindValue("trace");
    if (trace == nullptr) return tl::unexpected(Error{"no trace", {}});
    command.out() << std::any_cast<std::string>(*trace) << " " << command.annotations().at("apiCmd")
                  << "\n";
    return {};
  });
  const auto outcome = RunTree(root_, {"meeting", "get"});
  EXPECT_EQ(outcome.out, "t-1 meeting_get\n");
  EXPECT_EQ(get_->FindValue("missing"), nullptr);
}

// With a `help` of its own in the tree, the program gets that command's run instead of the
// built-in help text.
TEST_F(ExecuteTest, CommandsOfTheProgramsOwnReplaceTheBuiltInOnes) {
  root_.AddCommand(Leaf("help"));
  const auto outcome = RunTree(root_, {"help"});
  EXPECT_EQ(outcome.out, "ran help\n");
}

}  // namespace
}  // namespace platform::cli
