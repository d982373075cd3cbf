/*
 * Runs one command line against a command tree: the tree is completed with its built-in commands
 * and flags, the words are resolved to a command, and that command's flags, checks and run
 * function follow in a fixed order. A failure travels back as a Result and is printed on its way,
 * unless silenced, so the caller of Execute need not print it again. One Execution object serves
 * one call; its destructor covers the exception path, on which Run never reaches its own finalizer
 * call. Preparation has to precede the lookup, which finds the built-in commands only once they
 * are in the tree.
 */
#include <exception>
#include <ostream>

#include "platform/cli/builtin_commands.h"
#include "platform/cli/checks.h"
#include "platform/cli/command.h"
#include "platform/cli/find.h"
#include "platform/cli/parse.h"
#include "platform/text/quote.h"

namespace platform::cli {
namespace {

Result Fail(std::string message) { return tl::unexpected(Error{std::move(message), {}}); }

// Drops the success value whatever its type, so checks that return different things can all feed
// RunCommand's early returns.
template <typename T>
Result FailOn(const tl::expected<T, std::string>& outcome) {
  if (outcome) return {};
  return Fail(outcome.error());
}

bool HasVisibleShorthand(const Command& command, char letter) {
  for (const Flag* flag : command.VisibleFlags()) {
    if (flag->shorthand() == letter) return true;
  }
  return false;
}

}  // namespace

// One run of a tree: prepares the built-in commands and flags, finds and runs the command,
// reports a failure, and runs the finalizers on every way out.
class Execution {
 public:
  explicit Execution(Command& root) : root_(root) {}

  ~Execution() {
    // Finalizers are left here only when an exception unwinds through Execute.
    RunFinalizers(/*unwinding=*/true);
  }

  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  // Finalizers run after the error report and before the result is handed back, whether the
  // command succeeded or failed.
  Result Run(const Args& words) {
    PrepareTree(root_);
    Result result = FindAndRun(words);
    RunFinalizers(/*unwinding=*/false);
    return result;
  }

 private:
  Result FindAndRun(const Args& words) {
    auto found = FindCommand(root_, words);
    if (!found) {
      const Command& parent = *found.error().parent;
      // The setting on either the parent or the root is enough, so silencing the root covers the
      // whole tree.
      if (!parent.silence_errors_ && !root_.silence_errors_) {
        parent.err() << "Error: " << platform::text::EscapeControls(found.error().message) << "\n"
                     << "Run '" << parent.CommandPath() << " --help' for usage.\n";
      }
      return Fail(found.error().message);
    }
    Command& command = *found->command;
    Result result = RunCommand(command, found->rest);
    if (!result) Report(command, result.error());
    return result;
  }

  // Help and version are answered right after parsing, so "--help" works even when arguments or
  // required flags are absent; a flag that does not parse still fails first.
  Result RunCommand(Command& command, const Args& rest) {
    auto positional = ParseFlags(command, rest);
    if (!positional) return Fail(positional.error());
    if (SwitchOn(command, "help")) return PrintHelp(command);
    if (!command.version_.empty() && SwitchOn(command, "version")) {
      command.out() << VersionText(command);
      return {};
    }
    if (!command.runnable()) return PrintHelp(command);
    if (command.args_rule_) {
      if (auto accepted = command.args_rule_(command, *positional); !accepted) return accepted;
    }
    // Only the nearest hook runs, searching from the command upwards: if both the root and a
    // parent define one, the root's is skipped. It receives the command being run, not the one
    // that defines it.
    for (Command* at = &command; at != nullptr; at = at->parent_) {
      if (!at->persistent_pre_run_) continue;
      if (auto passed = at->persistent_pre_run_(command, *positional); !passed) return passed;
      break;
    }
    if (auto checked = FailOn(CheckRequiredFlags(command)); !checked) return checked;
    if (auto checked = FailOn(CheckFlagGroups(command)); !checked) return checked;
    return command.run_(command, *positional);
  }

  void Report(const Command& command, const Error& error) const {
    if (!command.silence_errors_ && !root_.silence_errors_) {
      command.err() << "Error: " << platform::text::EscapeControls(error.message) << "\n";
    }
    if (!command.silence_usage_ && !root_.silence_usage_) {
      command.err() << command.UsageText() << "\n";
    }
  }

  // A missing flag, or one of another kind, counts as off, so a caller's own text flag named
  // "help" does not trigger the help text.
  static bool SwitchOn(const Command& command, std::string_view name) {
    const Flag* flag = command.LookupFlag(name);
    return flag != nullptr && flag->AsSwitch().value_or(false);
  }

  static Result PrintHelp(const Command& command) {
    command.out() << command.HelpText();
    return {};
  }

  static std::string VersionText(const Command& command) {
    std::string text = command.version_template_;
    for (const auto& [placeholder, value] :
         {std::pair<std::string_view, std::string>{"{name}", command.name()},
          std::pair<std::string_view, std::string>{"{version}", command.version_}}) {
      // The search resumes behind the inserted value, so a value that contains its own placeholder
      // cannot loop forever. In "{name} {version}" with the name "tool", the six characters at 0
      // are replaced and the search goes on from 4.
      for (auto at = text.find(placeholder); at != std::string::npos;
           at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
      }
    }
    return text;
  }

  // Built-in commands first, so that they get their help flags too.
  void PrepareTree(Command& root) {
    if (!root.children_.empty()) {
      // A command of the caller's with the same name takes precedence over the built-in one.
      if (root.FindSubcommand("help") == nullptr) root.AddCommand(NewHelpCommand(root));
      if (root.FindSubcommand("completion") == nullptr) {
        root.AddCommand(NewCompletionCommand(root));
      }
    }
    if (!root.version_.empty() && root.LookupFlag("version") == nullptr) {
      // FlagSet throws on a shorthand defined twice, so the letter is given up when taken and the
      // switch keeps only its long name.
      root.flags_.AddSwitch(nullptr, "version", HasVisibleShorthand(root, 'v') ? '\0' : 'v', false,
                            "version for " + root.name());
    }
    AddHelpFlags(root);
  }

  static void AddHelpFlags(Command& command) {
    // Without this test a second Execute on the same tree would define the flag again and throw.
    if (command.LookupFlag("help") == nullptr) {
      command.flags_.AddSwitch(nullptr, "help", HasVisibleShorthand(command, 'h') ? '\0' : 'h',
                               false, "help for " + command.name());
    }
    for (auto& child : command.children_) AddHelpFlags(*child);
  }

  void RunFinalizers(bool unwinding) {
    // The list is taken out before its entries run, so a finalizer may register another one: that
    // lands in the emptied list and runs in the next round.
    while (!root_.finalizers_.empty()) {
      auto finalizers = std::move(root_.finalizers_);
      root_.finalizers_.clear();
      for (auto& finalizer : finalizers) {
        if (!unwinding) {
          finalizer();
          continue;
        }
        try {
          finalizer();
        } catch (...) {
          // Already unwinding: a second exception would end the process.
        }
      }
    }
  }

  Command& root_;
};

// The run starts at the root whichever command this is called on, so the words are read from the
// top of the tree.
Result Command::Execute(const Args& args) { return Execution(root()).Run(args); }

}  // namespace platform::cli
