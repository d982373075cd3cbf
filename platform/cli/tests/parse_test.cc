// Flag forms, list and integer values, the "given" mark and the parser's error texts.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "platform/cli/command.h"
#include "platform/cli/tests/run_tree.h"

namespace platform::cli {
namespace {

using testing::RunTree;

// Builds a small two-level command tree whose flags write into one struct, runs it on argument
// lists and compares the struct, the flags marked as changed and the error text with what each
// case expects. One table of accepted command lines and one of refused ones drive the
// parameterized tests, each row on a fresh tree. The tree is bound to the struct by pointer and
// reference, so a test declares the struct first and lets it outlive the tree. The last two tests
// work on a bare FlagSet and run no command.
struct Options {
  std::string format;
  bool verbose = false;
  std::string name;
  bool all = false;
  bool quiet = false;
  std::int64_t count = 0;
  std::int64_t page = 0;
  std::vector<std::string> items;
  Args positional;
  // Set only by the handler of "run", so a test can tell a parse that reached the command from one
  // that stopped before it.
  bool ran = false;
};

// app (persistent: --format, -v/--verbose) > run (-n/--name, -a/--all, -q/--quiet,
// -c/--count, --page, -i/--items)
std::unique_ptr<Command> NewTree(Options& options) {
  auto root = std::make_unique<Command>("app");
  // The error tests compare the whole error stream with a single "Error: ..." line, so usage text
  // printed after it would fail them.
  root->set_silence_usage(true);
  root->persistent_flags().AddText(&options.format, "format", "json", "output format");
  root->persistent_flags().AddSwitch(&options.verbose, "verbose", 'v', false, "say more");
  auto run = std::make_unique<Command>("run");
  run->flags().AddText(&options.name, "name", 'n', "", "a name");
  run->flags().AddSwitch(&options.all, "all", 'a', false, "everything");
  run->flags().AddSwitch(&options.quiet, "quiet", 'q', false, "say less");
  run->flags().AddInteger(&options.count, "count", 'c', 0, "how many");
  // Has no shorthand on purpose of the error texts: they name this flag "--page", but the one
  // above "-c, --count".
  run->flags().AddInteger(&options.page, "page", 0, "which page");
  // The default is not empty, so that a case can tell a first value that replaces it from one that
  // is added to it.
  run->flags().AddList(&options.items, "items", 'i', {"default"}, "some items");
  // Captures the struct by reference and copies the positional arguments into it; an empty Result
  // counts as success.
  run->set_run([&options](Command&, const Args& args) -> Result {
    options.ran = true;
    options.positional = args;
    return {};
  });
  // The root owns the command from here on and the local pointer is null, so flags and handler
  // have to be set before this line. Tests reach the command again through FindSubcommand.
  root->AddCommand(std::move(run));
  return root;
}

// One accepted command line with the state it should leave behind. The label also becomes part of
// the test's name.
struct ParseCase {
  const char* label;
  Args args;
  // What the options hold afterwards; the fields not named keep the defaults.
  Options expected;
  // Names of the flags that should be marked as changed, in alphabetical order rather than the
  // order typed: "-aqn x" expects all, name, quiet.
  std::vector<std::string> given;
};

// GoogleTest finds this function by argument-dependent lookup and prints the label in failure
// messages instead of the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.label; }

// Starts from the defaults that NewTree registers and lets the row change what differs. A plain
// Options has an empty format and no items, so both are repeated here; a default changed in
// NewTree must be changed here too. The parameter is a function pointer, which only a lambda
// without captures converts to.
Options With(void (*fill)(Options&)) {
  Options options;
  options.format = "json";
  options.items = {"default"};
  fill(options);
  return options;
}

const ParseCase kParseCases[] = {
    {"long_equals", {"run", "--name=x"}, With([](Options& o) { o.name = "x"; }), {"name"}},
    {"long_separate", {"run", "--name", "x"}, With([](Options& o) { o.name = "x"; }), {"name"}},
    {"short_separate", {"run", "-n", "x"}, With([](Options& o) { o.name = "x"; }), {"name"}},
    {"short_attached", {"run", "-nx"}, With([](Options& o) { o.name = "x"; }), {"name"}},
    {"short_equals", {"run", "-n=x"}, With([](Options& o) { o.name = "x"; }), {"name"}},
    {"value_starting_with_dash",
     {"run", "--name", "-x"},
     With([](Options& o) { o.name = "-x"; }),
     {"name"}},
    {"long_empty_value_is_given", {"run", "--name="}, With([](Options&) {}), {"name"}},
    {"separate_empty_value_is_given", {"run", "--name", ""}, With([](Options&) {}), {"name"}},
    {"switch_bare", {"run", "--all"}, With([](Options& o) { o.all = true; }), {"all"}},
    {"switch_false_is_given", {"run", "--all=false"}, With([](Options&) {}), {"all"}},
    {"switch_true_forms",
     {"run", "--all=T", "--quiet=1"},
     With([](Options& o) { o.all = o.quiet = true; }),
     {"all", "quiet"}},
    {"switch_takes_no_separate_value",
     {"run", "--all", "false"},
     With([](Options& o) {
       // A bare switch does not consume the next argument: all becomes true and "false" is left as
       // a positional. Only the form with "=" gives a switch a value.
       o.all = true;
       o.positional = {"false"};
     }),
     {"all"}},
    {"combined_switches",
     {"run", "-aq"},
     With([](Options& o) { o.all = o.quiet = true; }),
     {"all", "quiet"}},
    {"combined_switches_then_value",
     {"run", "-aqn", "x"},
     With([](Options& o) {
       // The letters a and q are switches, so reading goes on within the same argument; n needs a
       // value and, being last, takes the next argument.
       o.all = o.quiet = true;
       o.name = "x";
     }),
     {"all", "name", "quiet"}},
    {"combined_switches_attached_value",
     {"run", "-aqnx"},
     With([](Options& o) {
       // Once n is reached, the rest of the argument is its value, so the x is not looked up as a
       // flag.
       o.all = o.quiet = true;
       o.name = "x";
     }),
     {"all", "name", "quiet"}},
    {"integer", {"run", "--count", "42"}, With([](Options& o) { o.count = 42; }), {"count"}},
    {"integer_signs",
     {"run", "-c", "-5", "--page=+7"},
     With([](Options& o) {
       // The value "-5" is taken although it looks like a flag, because -c still needs one. A
       // leading plus sign is accepted and leaves 7.
       o.count = -5;
       o.page = 7;
     }),
     {"count", "page"}},
    {"integer_extremes",
     {"run", "-c", "-9223372036854775808", "--page", "9223372036854775807"},
     With([](Options& o) {
       // Both ends of the 64-bit range are accepted; the error table holds the numbers one step
       // beyond each.
       o.count = INT64_MIN;
       o.page = INT64_MAX;
     }),
     {"count", "page"}},
    {"list_replaces_default_then_appends",
     {"run", "--items", "a,b", "--items", "c"},
     With([](Options& o) {
       // The first use drops {"default"} and stores a and b; the second appends c.
       o.items = {"a", "b", "c"};
     }),
     {"items"}},
    {"list_keeps_empty_items",
     {"run", "-i", "a", "-i", "b,,c"},
     With([](Options& o) {
       // Splitting at commas keeps the empty piece, so "b,,c" adds three items, not two.
       o.items = {"a", "b", "", "c"};
     }),
     {"items"}},
    {"list_empty_value_is_given_and_empty",
     {"run", "--items="},
     With([](Options& o) { o.items = {}; }),
     {"items"}},
    {"positional_interspersed",
     {"run", "one", "--name", "x", "two"},
     With([](Options& o) {
       // Flags may stand between positionals: "x" goes to --name, and the remaining arguments keep
       // their order.
       o.name = "x";
       o.positional = {"one", "two"};
     }),
     {"name"}},
    {"double_dash_ends_flags",
     {"run", "--", "--name", "x"},
     With([](Options& o) {
       // The "--" itself is dropped and what follows is kept unparsed, so name stays empty and no
       // flag counts as given.
       o.positional = {"--name", "x"};
     }),
     {}},
    {"lone_dash_is_positional", {"run", "-"}, With([](Options& o) { o.positional = {"-"}; }), {}},
    {"persistent_after_command",
     {"run", "--format", "text", "-v"},
     With([](Options& o) {
       // Both flags are defined on the root, yet they are accepted after the name of the
       // subcommand.
       o.format = "text";
       o.verbose = true;
     }),
     {"format", "verbose"}},
    {"persistent_before_command",
     {"--format", "text", "run"},
     With([](Options& o) { o.format = "text"; }),
     {"format"}},
    {"flag_value_naming_the_command_is_a_value",
     {"--format", "run", "run"},
     With([](Options& o) { o.format = "run"; }),
     {"format"}},
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// Compares each option, not just the one a row is about, so a form that also disturbs another flag
// fails.
TEST_P(ParseTest, FillsTheOptions) {
  const ParseCase& c = GetParam();
  Options options;
  auto root = NewTree(options);
  const auto outcome = RunTree(*root, c.args);
  // Stops the test here on a parse error, since the comparisons below would then only repeat that
  // failure.
  ASSERT_TRUE(outcome.result) << outcome.message();
  EXPECT_TRUE(options.ran);
  EXPECT_EQ(options.format, c.expected.format);
  EXPECT_EQ(options.verbose, c.expected.verbose);
  EXPECT_EQ(options.name, c.expected.name);
  EXPECT_EQ(options.all, c.expected.all);
  EXPECT_EQ(options.quiet, c.expected.quiet);
  EXPECT_EQ(options.count, c.expected.count);
  EXPECT_EQ(options.page, c.expected.page);
  EXPECT_EQ(options.items, c.expected.items);
  EXPECT_EQ(options.positional, c.expected.positional);

  Command& run = *root->FindSubcommand("run");
  std::vector<std::string> given;
  // The list includes flags inherited from the root: rows expect "format" and "verbose" among the
  // names collected here.
  for (const Flag* flag : run.VisibleFlags()) {
    if (flag->changed()) given.push_back(flag->name());
  }
  // Checks the mark apart from the value: "--all=false" leaves the default value but must still
  // count as given.
  EXPECT_EQ(given, c.given);
  EXPECT_TRUE(outcome.err.empty()) << outcome.err;
}

// The label serves as the test name, so it has to be unique within the table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, ParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.label); });

struct ParseErrorCase {
  const char* label;
  Args args;
  // The bare message; the test itself adds the "Error: " prefix and the line end when it checks
  // the stream.
  std::string message;
};

void PrintTo(const ParseErrorCase& c, std::ostream* out) { *out << c.label; }

// Messages show control characters and invalid UTF-8 as escapes, so "\\x1b" here expects four
// visible characters. A valid two-byte character stays whole inside the quoted argument, while its
// first byte alone is escaped. For a cluster such as "-azq" the text starts at the failing letter,
// "-zq", without the switches already read. One argument is split into two literals because a hex
// escape would otherwise swallow the digit after it.
const ParseErrorCase kParseErrorCases[] = {
    {"unknown_long", {"run", "--bogus"}, "unknown flag: --bogus"},
    {"unknown_long_with_value", {"run", "--bogus=1"}, "unknown flag: --bogus"},
    {"unknown_shorthand", {"run", "-z"}, "unknown shorthand flag: 'z' in -z"},
    {"unknown_shorthand_after_switches", {"run", "-azq"}, "unknown shorthand flag: 'z' in -zq"},
    {"missing_long_value", {"run", "--name"}, "flag needs an argument: --name"},
    {"missing_short_value", {"run", "-n"}, "flag needs an argument: 'n' in -n"},
    {"missing_value_after_switches", {"run", "-an"}, "flag needs an argument: 'n' in -n"},
    {"integer_not_a_number",
     {"run", "--count", "abc"},
     "invalid argument \"abc\" for \"-c, --count\" flag: parsing \"abc\": invalid syntax"},
    {"integer_without_shorthand",
     {"run", "--page=1.5"},
     "invalid argument \"1.5\" for \"--page\" flag: parsing \"1.5\": invalid syntax"},
    {"integer_empty",
     {"run", "--page="},
     "invalid argument \"\" for \"--page\" flag: parsing \"\": invalid syntax"},
    {"integer_lone_sign",
     {"run", "--page=-"},
     "invalid argument \"-\" for \"--page\" flag: parsing \"-\": invalid syntax"},
    {"integer_spaces",
     {"run", "--page", " 1"},
     "invalid argument \" 1\" for \"--page\" flag: parsing \" 1\": invalid syntax"},
    {"integer_too_large",
     {"run", "--page", "9223372036854775808"},
     "invalid argument \"9223372036854775808\" for \"--page\" flag: parsing "
     "\"9223372036854775808\": value out of range"},
    {"integer_too_small",
     {"run", "--page", "-9223372036854775809"},
     "invalid argument \"-9223372036854775809\" for \"--page\" flag: parsing "
     "\"-9223372036854775809\": value out of range"},
    {"switch_bad_value",
     {"run", "--all=maybe"},
     "invalid argument \"maybe\" for \"-a, --all\" flag: parsing \"maybe\": invalid syntax"},
    {"three_dashes", {"run", "---x"}, "bad flag syntax: ---x"},
    {"empty_name", {"run", "--=x"}, "bad flag syntax: --=x"},
    {"root_flag_unknown_below_its_command", {"run", "--version"}, "unknown flag: --version"},
    {"unknown_long_with_escape", {"run", "--bogus\x1b[31m"}, "unknown flag: --bogus\\x1b[31m"},
    {"unknown_long_with_line_feed",
     {"run", "--bogus\nError: forged"},
     "unknown flag: --bogus\\nError: forged"},
    {"unknown_long_not_utf8", {"run", "--b\xFF\xFE"}, "unknown flag: --b\\xff\\xfe"},
    {"unknown_long_with_c1",
     {"run",
      "--b\xC2\x9B"
      "2J"},
     "unknown flag: --b\\u009b2J"},
    {"unknown_shorthand_piece_of_a_character",
     {"run", "-\xC3\xA9"},
     "unknown shorthand flag: '\\xc3' in -\xC3\xA9"},
    {"unknown_shorthand_escape", {"run", "-\x1b"}, "unknown shorthand flag: '\\x1b' in -\\x1b"},
    {"missing_long_value_with_escape", {"run", "--name\x1b"}, "unknown flag: --name\\x1b"},
    {"bad_syntax_with_escape", {"run", "---\x1b]0;t\x07"}, "bad flag syntax: ---\\x1b]0;t\\x07"},
};

class ParseErrorTest : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(ParseErrorTest, FailsWithTheParsersText) {
  const ParseErrorCase& c = GetParam();
  Options options;
  auto root = NewTree(options);
  // Even with a version set on the root, the row that passes --version after "run" expects an
  // unknown flag.
  root->set_version("v1");
  const auto outcome = RunTree(*root, c.args);
  EXPECT_EQ(outcome.message(), c.message);
  // An exact match also proves that a line feed in an argument cannot start a second line: it must
  // appear as a backslash and an n.
  EXPECT_EQ(outcome.err, "Error: " + c.message + "\n");
  EXPECT_EQ(outcome.out, "");
  // A refused command line must not reach the handler, even when valid switches came before the
  // bad argument.
  EXPECT_FALSE(options.ran);
}

INSTANTIATE_TEST_SUITE_P(Errors, ParseErrorTest, ::testing::ValuesIn(kParseErrorCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The variables start out different from the defaults given below, so the later checks show that
// adding a flag overwrote them.
TEST(FlagValueText, GivesEachKindsTextForm) {
  std::string text;
  bool on = false;
  std::int64_t number = 0;
  std::vector<std::string> list;
  FlagSet flags;
  // The returned references are used after more flags have been added, so a FlagSet must not move
  // its flags when it grows.
  Flag& text_flag = flags.AddText(&text, "t", "a b", "");
  Flag& switch_flag = flags.AddSwitch(&on, "s", true, "");
  Flag& integer_flag = flags.AddInteger(&number, "i", -12, "");
  Flag& list_flag = flags.AddList(&list, "l", {"x", "y"}, "");
  EXPECT_EQ(text_flag.ValueText(), "a b");
  EXPECT_EQ(switch_flag.ValueText(), "true");
  EXPECT_EQ(integer_flag.ValueText(), "-12");
  EXPECT_EQ(list_flag.ValueText(), "[x,y]");
  // Defining a flag writes its default into the bound variable.
  EXPECT_EQ(text, "a b");
  EXPECT_TRUE(on);
  EXPECT_EQ(number, -12);
  EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));

  // A typed accessor gives the value for a flag of its own kind and nullopt for another kind,
  // without converting.
  EXPECT_EQ(switch_flag.AsSwitch(), true);
  EXPECT_EQ(text_flag.AsSwitch(), std::nullopt);
  EXPECT_EQ(integer_flag.AsInteger(), -12);
  EXPECT_EQ(list_flag.AsText(), std::nullopt);
}

// Clashes count across kinds: a switch may reuse neither the name nor the shorthand of a text
// flag. A null variable is accepted for a flag that needs no binding.
TEST(FlagSetTest, RefusesASecondFlagOfOneNameOrShorthand) {
  FlagSet flags;
  flags.AddText(nullptr, "name", 'n', "", "");
  EXPECT_THROW(flags.AddSwitch(nullptr, "name", false, ""), std::logic_error);
  EXPECT_THROW(flags.AddSwitch(nullptr, "other", 'n', false, ""), std::logic_error);
  // The refused additions leave the first flag in place, and an empty deprecation text is refused
  // as well.
  EXPECT_THROW(flags.Lookup("name")->MarkDeprecated(""), std::logic_error);
}

}  // namespace
}  // namespace platform::cli
