// The completion command prints a script for each shell that knows the tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>

#include "platform/cli/command.h"
#include "platform/cli/tests/run_tree.h"
#include "platform/fs/tests/temp_folder.h"

namespace platform::cli {
namespace {

using testing::RunTree;

// The hyphen in the program name matters: shell function names in the scripts use "ink_well",
// while the completed command stays "ink-well". The value flag on the root and the switch on the
// leaf let the scripts show both kinds at different depths.
std::unique_ptr<Command> NewTree() {
  auto root = std::make_unique<Command>("ink-well");
  root->persistent_flags().AddText(nullptr, "endpoint", 'e', "", "service endpoint");
  auto leaf = std::make_unique<Command>("general-text");
  leaf->set_short("general text recognition");
  leaf->flags().AddSwitch(nullptr, "markdown", false, "markdown result");
  // Neither this flag nor its notice may appear in a script; the test searches the whole output
  // for "page".
  leaf->flags().AddInteger(nullptr, "page", 0, "old page").MarkDeprecated("use --page-token");
  leaf->set_run([](Command&, const Args&) -> Result { return {}; });
  root->AddCommand(std::move(leaf));
  return root;
}

struct ShellCase {
  const char* shell;
  std::vector<std::string> expected_parts;
  // A command that checks the script's syntax without running it, when the shell exists here.
  const char* syntax_check;
};

void PrintTo(const ShellCase& c, std::ostream* out) { *out << c.shell; }

// The scripts identify a command by the words below the program, each with a space before it:
// general-text is ' general-text' and the root is ''. In the fish lines the endpoint flag, which
// takes a value, carries -r, and the markdown switch does not.
const ShellCase kShellCases[] = {
    {"bash",
     {"_ink_well_completions()", "' general-text')",
      "candidates='completion general-text help --endpoint -e --help -h'",
      "complete -o default -F _ink_well_completions ink-well\n"},
     "bash -n"},
    {"zsh",
     {"#compdef ink-well\n", "'general-text:general text recognition'",
      "'--markdown:markdown result'", "compdef _ink_well ink-well"},
     "zsh -n"},
    {"fish",
     {"function __ink_well_command_path", "complete -c ink-well -f\n",
      "complete -c ink-well -n '__ink_well_at \\' general-text\\'' -l markdown -d 'markdown "
      "result'\n",
      "complete -c ink-well -n '__ink_well_at \\'\\'' -s e -l endpoint -d 'service endpoint' -r "
      "-F\n"},
     "fish --no-execute"},
};

class CompletionTest : public ::testing::TestWithParam<ShellCase> {};

TEST_P(CompletionTest, PrintsAScriptForTheTree) {
  const ShellCase& c = GetParam();
  auto root = NewTree();
  const auto outcome = RunTree(*root, {"completion", c.shell});
  ASSERT_TRUE(outcome.result) << outcome.message();
  for (const auto& part : c.expected_parts) {
    // Each part is searched for on its own, so their order in the script is not checked.
    EXPECT_NE(outcome.out.find(part), std::string::npos) << part << "\n---\n" << outcome.out;
  }
  // Deprecated flags are hidden from completion as from help.
  EXPECT_EQ(outcome.out.find("page"), std::string::npos);

  // The text before the first space is the shell's program, so "bash -n" gives "bash".
  const std::string shell_name =
      std::string(c.syntax_check).substr(0, std::string(c.syntax_check).find(' '));
  // Where the shell is not installed the test ends here and passes on the text checks alone.
  if (std::system(("command -v " + shell_name + " >/dev/null 2>&1").c_str()) != 0) return;
  const fs::TempFolder folder;
  const std::string path = folder.Path("completion");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell reads it.
  std::ofstream(path) << outcome.out;
  EXPECT_EQ(std::system((std::string(c.syntax_check) + " '" + path + "'").c_str()), 0)
      << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Shells, CompletionTest, ::testing::ValuesIn(kShellCases),
                         [](const auto& info) { return std::string(info.param.shell); });

// Without a shell name, `completion` behaves like any group without a run: it succeeds and prints
// its help on the output stream.
TEST(CompletionCommand, WithoutAShellPrintsItsHelp) {
  auto root = NewTree();
  const auto outcome = RunTree(*root, {"completion"});
  ASSERT_TRUE(outcome.result);
  EXPECT_NE(outcome.out.find("Usage:\n  ink-well completion [command]\n"), std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("\n  bash        Print the completion script for bash\n"),
            std::string::npos)
      << outcome.out;
}

}  // namespace
}  // namespace platform::cli
