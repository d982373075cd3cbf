/*
 * Builds the help command and the completion command, the latter with one subcommand per shell.
 * Both are handed to the caller as owned objects, while their run functions keep a reference to
 * the root, which must therefore outlive them. The root is searched or turned into a script only
 * when a command runs, but the program name in the long texts is fixed when the commands are
 * built.
 */
#include "platform/cli/builtin_commands.h"

#include <ostream>

#include "platform/cli/completion_scripts.h"
#include "platform/cli/find.h"

namespace platform::cli {
namespace {

struct Shell {
  const char* name;
  std::string (*script)(const Command& root);
  // How to load the script now and for every new shell; "%s" stands for the program name.
  const char* load_now;
  const char* load_always;
};

constexpr Shell kShells[] = {
    {"bash", BashCompletionScript, "source <(%s completion bash)",
     "%s completion bash > /etc/bash_completion.d/%s"},
    {"fish", FishCompletionScript, "%s completion fish | source",
     "%s completion fish > ~/.config/fish/completions/%s.fish"},
    {"zsh", ZshCompletionScript, "source <(%s completion zsh)",
     "%s completion zsh > \"${fpath[1]}/_%s\""},
};

// Puts the program name in place of each %s, which the patterns above hold once or twice: with
// inkwell, "%s completion fish | source" becomes "inkwell completion fish | source". A % not
// followed by s is copied as it is, even at the very end.
std::string Fill(std::string_view pattern, const std::string& program) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      text += program;
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

std::unique_ptr<Command> NewShellCommand(Command& root, const Shell& shell) {
  const std::string program = root.name();
  auto command = std::make_unique<Command>(shell.name);
  command->set_short(std::string("Print the completion script for ") + shell.name);
  command->set_long(std::string("Prints the ") + shell.name + " script that completes the " +
                    "commands and flags of " + program +
                    ".\n\nTo load it in the current shell:\n\n\t" + Fill(shell.load_now, program) +
                    "\n\nTo load it in every new shell:\n\n\t" + Fill(shell.load_always, program) +
                    "\n");
  command->set_args(NoArgs());
  // Capturing shell by reference works only because the entries of kShells have static storage; a
  // temporary Shell would be gone by the time the command runs.
  command->set_run([&root, &shell](Command& self, const Args&) -> Result {
    self.out() << shell.script(root);
    return {};
  });
  return command;
}

}  // namespace

std::unique_ptr<Command> NewHelpCommand(Command& root) {
  auto help = std::make_unique<Command>("help [command]");
  help->set_short("Help about any command");
  help->set_long("Shows the help of any command of " + root.name() + ".\nType " + root.name() +
                 " help [path to command] for the whole help of that command.");
  help->set_run([&root](Command& self, const Args& args) -> Result {
    auto found = FindCommand(root, args);
    // Of a failed search only the message is passed on; the other part of the error stays empty.
    if (!found) return tl::unexpected(Error{found.error().message, {}});
    self.out() << found->command->HelpText();
    return {};
  });
  return help;
}

std::unique_ptr<Command> NewCompletionCommand(Command& root) {
  auto completion = std::make_unique<Command>("completion");
  completion->set_short("Generate the autocompletion script for the specified shell");
  completion->set_long("Prints a script that lets the shell complete the commands and flags of " +
                       root.name() +
                       ".\nSee the help of each shell's subcommand for how to load it.");
  for (const Shell& shell : kShells) completion->AddCommand(NewShellCommand(root, shell));
  return completion;
}

}  // namespace platform::cli
