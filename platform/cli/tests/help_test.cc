// The help and usage texts of a small tree, compared whole.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "platform/cli/command.h"
#include "platform/cli/tests/run_tree.h"

namespace platform::cli {
namespace {

using testing::RunTree;

// The leaves need a run to differ from groups, which print their help instead; what it does is
// irrelevant to the texts.
Result Succeed(Command&, const Args&) { return {}; }

class HelpTest : public ::testing::Test {
 protected:
  // `meeting` is added before `auth`, so the sorted list in the expected help cannot come from the
  // order of adding.
  void SetUp() override {
    root_.set_short("tool CLI");
    root_.set_long("tool CLI — does things\n");
    root_.set_version("v1.0.0");
    root_.set_persistent_pre_run([this](Command&, const Args&) -> Result {
      ++hook_runs_;
      return {};
    });
    root_.persistent_flags().AddText(nullptr, "format", "json", "output format");
    root_.persistent_flags().AddSwitch(nullptr, "compact", false, "compact output");

    auto meeting = std::make_unique<Command>("meeting");
    meeting->set_short("about meetings");
    auto get = std::make_unique<Command>("get");
    get->set_short("get a meeting");
    get->set_aliases({"show"});
    get->set_example("  tool meeting get --meeting-id 1");
    // The back-quoted word becomes the name of the value: the help shows "--meeting-id
    // meeting_code" instead of "string", and drops the quotes from the description.
    get->flags().AddText(nullptr, "meeting-id", "",
                         "meeting ID, higher priority than `meeting_code`");
    // A deprecated flag is left out of the help, so the expected text has no --page line.
    get->flags()
        .AddInteger(nullptr, "page", 0, "page number")
        .MarkDeprecated("use --page-token instead");
    get->flags().AddInteger(nullptr, "size", -1, "page size");
    // A line feed in a description continues at the description column, with the tabs that follow
    // it kept.
    get->flags().AddList(nullptr, "invitees", {}, "ids, comma-separated\n\t\tor repeated");
    // A default is printed when it is not the empty value of its kind: this switch shows "(default
    // true)", while --compact, which is false, shows nothing.
    get->flags().AddSwitch(nullptr, "quiet", 'q', true, "quiet");
    get->set_run(Succeed);
    meeting->AddCommand(std::move(get));
    auto list = std::make_unique<Command>("list");
    list->set_short("list meetings");
    list->flags().AddList(nullptr, "tags", {"a", "b"}, "tags");
    list->set_run(Succeed);
    meeting->AddCommand(std::move(list));
    root_.AddCommand(std::move(meeting));

    auto auth = std::make_unique<Command>("auth");
    auth->set_short("authentication");
    auto login = std::make_unique<Command>("login");
    login->set_short("log in");
    login->set_run(Succeed);
    auth->AddCommand(std::move(login));
    root_.AddCommand(std::move(auth));

    auto hidden = std::make_unique<Command>("secret-command");
    // Not listed in the root's help, yet its 14 letters set the width of the name column there:
    // "completion" is padded to 14 and one space follows.
    hidden->set_hidden(true);
    hidden->set_run(Succeed);
    root_.AddCommand(std::move(hidden));
  }

  Command root_{"tool"};
  int hook_runs_ = 0;
};

// The long text opens the help in place of the short one. The help and version flags and the two
// built-in commands appear without being declared in SetUp().
constexpr char kRootHelp[] =
    "tool CLI — does things\n"
    "\n"
    "Usage:\n"
    "  tool [command]\n"
    "\n"
    "Available Commands:\n"
    "  auth           authentication\n"
    "  completion     Generate the autocompletion script for the specified shell\n"
    "  help           Help about any command\n"
    "  meeting        about meetings\n"
    "\n"
    "Flags:\n"
    "      --compact         compact output\n"
    "      --format string   output format (default \"json\")\n"
    "  -h, --help            help for tool\n"
    "  -v, --version         version for tool\n"
    "\n"
    "Use \"tool [command] --help\" for more information about a command.\n";

// Without a long text the short one opens the help. Each flag block is aligned to its own longest
// entry, so the descriptions under "Flags" start further right than those under "Global Flags".
// The closing hint about subcommands is absent because `get` has none.
constexpr char kGetHelp[] =
    "get a meeting\n"
    "\n"
    "Usage:\n"
    "  tool meeting get [flags]\n"
    "\n"
    "Aliases:\n"
    "  get, show\n"
    "\n"
    "Examples:\n"
    "  tool meeting get --meeting-id 1\n"
    "\n"
    "Flags:\n"
    "  -h, --help                      help for get\n"
    "      --invitees strings          ids, comma-separated\n"
    "                                  \t\tor repeated\n"
    "      --meeting-id meeting_code   meeting ID, higher priority than meeting_code\n"
    "  -q, --quiet                     quiet (default true)\n"
    "      --size int                  page size (default -1)\n"
    "\n"
    "Global Flags:\n"
    "      --compact         compact output\n"
    "      --format string   output format (default \"json\")\n";

// The short names here are still padded to 11 columns, the least width of the name column, plus
// one space.
constexpr char kMeetingHelp[] =
    "about meetings\n"
    "\n"
    "Usage:\n"
    "  tool meeting [command]\n"
    "\n"
    "Available Commands:\n"
    "  get         get a meeting\n"
    "  list        list meetings\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for meeting\n"
    "\n"
    "Global Flags:\n"
    "      --compact         compact output\n"
    "      --format string   output format (default \"json\")\n"
    "\n"
    "Use \"tool meeting [command] --help\" for more information about a command.\n";

// The usage alone, as printed after a failure: it has no description in front. The list default is
// written in brackets, as "[a,b]".
constexpr char kListUsage[] =
    "Usage:\n"
    "  tool meeting list [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help           help for list\n"
    "      --tags strings   tags (default [a,b])\n"
    "\n"
    "Global Flags:\n"
    "      --compact         compact output\n"
    "      --format string   output format (default \"json\")\n";

// `text` points at one of the whole texts above, so several ways of asking can share a single
// expectation.
struct HelpCase {
  const char* label;
  Args args;
  const char* text;
  // The parser's own help requests never reach the hook; the help command does.
  int hook_runs;
};

void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.label; }

// Three ways lead to the same root help and differ only in the hook count: the bare program and
// --help give 0, the help command gives 1. Asking through the alias `show` still prints the usage
// line with `get`. In the row with --size, a valid flag before --help does not lead to a run.
const HelpCase kHelpCases[] = {
    {"bare_program", {}, kRootHelp, 0},
    {"root_long_flag", {"--help"}, kRootHelp, 0},
    {"help_command_alone", {"help"}, kRootHelp, 1},
    {"leaf_short_flag", {"meeting", "get", "-h"}, kGetHelp, 0},
    {"leaf_by_alias", {"meeting", "show", "--help"}, kGetHelp, 0},
    {"help_wins_over_other_flags", {"meeting", "get", "--size", "3", "--help"}, kGetHelp, 0},
    {"help_command_for_leaf", {"help", "meeting", "get"}, kGetHelp, 1},
    {"group_without_run", {"meeting"}, kMeetingHelp, 0},
};

class HelpLayoutTest : public HelpTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpLayoutTest, PrintsTheWholeHelpOnTheOutputStream) {
  const HelpCase& c = GetParam();
  const auto outcome = RunTree(root_, c.args);
  ASSERT_TRUE(outcome.result) << outcome.message();
  // The help was asked for, so it belongs on the output stream, and the error stream must stay
  // empty.
  EXPECT_EQ(outcome.out, c.text);
  EXPECT_EQ(outcome.err, "");
  // GoogleTest builds a new fixture for each case, so the count starts from 0.
  EXPECT_EQ(hook_runs_, c.hook_runs);
}

INSTANTIATE_TEST_SUITE_P(Layout, HelpLayoutTest, ::testing::ValuesIn(kHelpCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(HelpTest, FailureShowsTheErrorLineThenTheUsageAndABlankLine) {
  const auto outcome = RunTree(root_, {"meeting", "list", "--bogus"});
  EXPECT_EQ(outcome.message(), "unknown flag: --bogus");
  EXPECT_EQ(outcome.out, "");
  // The constant already ends in a line feed, so the extra one is the blank line that closes the
  // usage.
  EXPECT_EQ(outcome.err, std::string("Error: unknown flag: --bogus\n") + kListUsage + "\n");
}

// The help command looks its topic up itself and fails with the same wording and suggestions as a
// mistyped command, but without the "Run ..." line.
TEST_F(HelpTest, HelpCommandForAnUnknownTopicFails) {
  root_.set_silence_usage(true);
  const auto outcome = RunTree(root_, {"help", "meting"});
  const std::string message =
      "unknown command \"meting\" for \"tool\"\n\nDid you mean this?\n\tmeeting\n";
  EXPECT_EQ(outcome.message(), message);
  EXPECT_EQ(outcome.err, "Error: " + message + "\n");
  EXPECT_EQ(outcome.out, "");
}

TEST_F(HelpTest, VersionFlagPrintsTheVersionLine) {
  for (const Args& args : {Args{"--version"}, Args{"-v"}}) {
    const auto outcome = RunTree(root_, args);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.out, "tool version v1.0.0\n");
  }
  // Checked after both spellings have run on the same tree: printing the version never reaches the
  // hook.
  EXPECT_EQ(hook_runs_, 0);
}

}  // namespace
}  // namespace platform::cli
