// The command tree of a command-line program: nested subcommands, their flags, hooks, help and
// the texts users see when something is wrong.
//
// A program builds one root Command, adds its subcommands (the tree owns them), binds flags to
// the fields of its options records, and calls Execute once with the words after the program
// name. Execute finds the command the words name, parses its flags (its own and the persistent
// flags of every command above it) and then, in this order:
//   - help (-h, --help, a command without a run operation): prints the help text on the output
//     stream and succeeds; the root's version flag prints the version line and succeeds;
//   - checks the positional arguments with the command's ArgsRule;
//   - runs the nearest persistent pre-run hook, from the command itself up to the root;
//   - checks required flags, then the flag groups (required together, one required, mutually
//     exclusive);
//   - runs the command;
//   - runs the finalizers registered before or during the run, on every path out of Execute,
//     unwinding by an exception included.
// On failure it prints "Error: " and the message on the error stream, then (unless usage is
// silenced) the failing command's usage text and a blank line; when no command matches a word,
// the usage text is replaced by "Run '<path> --help' for usage.". Nothing calls exit(). The
// message is printed in platform/text's shown form (EscapeControls: terminal controls and bytes
// that are not UTF-8 written as escapes, line feeds kept for messages of several lines), and
// the words of the command line that the parser's own messages echo (an unknown flag, a flag
// without its value) are in the one-line shown form, so that nothing typed or quoted steers
// the terminal; the message handed back in the Result is the one the run gave.
//
// When the root has subcommands, Execute adds a `help [command]` command and a `completion`
// command (bash, zsh and fish scripts) unless the program defined commands of those names.
//
// Threading: a tree is built and executed by one thread; nothing in it is shared between trees.
#pragma once

#include <any>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/cli/flag.h"

namespace platform::cli {

struct Error {
  Error() = default;
  explicit Error(std::string text, std::any value = {})
      : message(std::move(text)), cause(std::move(value)) {}

  std::string message;
  // Whatever value the failing hook or run wants to hand back to the caller of Execute (its
  // own error type, say); the parser never looks at it and leaves it empty for its own errors.
  std::any cause;
};

using Result = tl::expected<void, Error>;
using Args = std::vector<std::string>;

class Command;

// A run operation or hook: the command that runs and its positional arguments.
using RunFunc = std::function<Result(Command& command, const Args& args)>;
// Judges the positional arguments of a command before any hook runs. A command without a
// rule accepts every positional argument.
using ArgsRule = std::function<Result(const Command& command, const Args& args)>;

// Any positional argument fails with "unknown command %q for %q" (the word, the command path).
ArgsRule NoArgs();
// "accepts at most %d arg(s), received %d"
ArgsRule MaximumArgs(std::size_t count);

class Command {
 public:
  // `use` is the one-line usage; its first word is the command's name ("get", "help [command]").
  explicit Command(std::string use);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Description and behaviour, set while building the tree.
  void set_short(std::string text) { short_ = std::move(text); }
  void set_long(std::string text) { long_ = std::move(text); }
  void set_example(std::string text) { example_ = std::move(text); }
  void set_aliases(std::vector<std::string> aliases) { aliases_ = std::move(aliases); }
  void set_hidden(bool hidden) { hidden_ = hidden; }
  // A root with a version answers --version (and -v when the program has not taken that
  // shorthand) unless the program defined a switch named "version" itself, which then serves.
  void set_version(std::string version) { version_ = std::move(version); }
  // The version output; "{name}" and "{version}" are replaced. Default "{name} version
  // {version}\n".
  void set_version_template(std::string text) { version_template_ = std::move(text); }
  void set_run(RunFunc run) { run_ = std::move(run); }
  void set_persistent_pre_run(RunFunc hook) { persistent_pre_run_ = std::move(hook); }
  void set_args(ArgsRule rule) { args_rule_ = std::move(rule); }
  // Silencing on the root applies to every command of the tree.
  void set_silence_errors(bool silence) { silence_errors_ = silence; }
  void set_silence_usage(bool silence) { silence_usage_ = silence; }
  std::map<std::string, std::string>& annotations() { return annotations_; }
  const std::map<std::string, std::string>& annotations() const { return annotations_; }

  // Adds a subcommand and returns it; the tree owns it from now on.
  Command& AddCommand(std::unique_ptr<Command> child);

  // Flags of this command only, and flags this command passes to every command below it.
  FlagSet& flags() { return flags_; }
  FlagSet& persistent_flags() { return persistent_flags_; }
  const FlagSet& flags() const { return flags_; }
  const FlagSet& persistent_flags() const { return persistent_flags_; }

  // Flag groups over flags this command sees (its own and inherited ones), checked when this
  // command runs with the texts:
  //   "if any flags in the group [a b] are set they must all be set; missing [b]"
  //   "at least one of the flags in the group [a b] is required"
  //   "if any flags in the group [a b] are set none of the others can be; [a b] were all set"
  // A group is named by its members in the order given here.
  void MarkFlagsRequiredTogether(const std::vector<std::string>& names);
  void MarkFlagsOneRequired(const std::vector<std::string>& names);
  void MarkFlagsMutuallyExclusive(const std::vector<std::string>& names);

  // The tree.
  const std::string& use() const { return use_; }
  std::string name() const;
  const std::string& short_description() const { return short_; }
  const std::string& long_description() const { return long_; }
  const std::string& example() const { return example_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  const std::string& version() const { return version_; }
  bool hidden() const { return hidden_; }
  bool runnable() const { return static_cast<bool>(run_); }
  bool has_args_rule() const { return static_cast<bool>(args_rule_); }
  Command* parent() const { return parent_; }
  Command& root();
  const Command& root() const;
  // The names from the root down to this command joined by blanks ("confab meeting get").
  std::string CommandPath() const;
  // Subcommands in ascending name order.
  std::vector<Command*> commands() const;
  // nullptr when no subcommand has this name or alias.
  Command* FindSubcommand(std::string_view word) const;

  // The flags this command sees: its own local and persistent flags and the persistent flags
  // of every command above it (the nearest wins a name). nullptr when there is none.
  Flag* LookupFlag(std::string_view name);
  const Flag* LookupFlag(std::string_view name) const;
  // Whether the flag was given on the command line; false for a flag this command lacks.
  bool FlagChanged(std::string_view name) const;
  // Every flag this command sees, in ascending name order.
  std::vector<Flag*> VisibleFlags() const;
  // The command's own local and persistent flags, and the inherited ones, as help shows them.
  std::vector<Flag*> LocalFlags() const;
  std::vector<Flag*> InheritedFlags() const;

  // The texts of help and usage as Execute prints them.
  std::string HelpText() const;
  std::string UsageText() const;

  // Streams for everything the parser and the commands print; set on the root, found from any
  // command. Default std::cout and std::cerr.
  void set_out(std::ostream& out) { out_ = &out; }
  void set_err(std::ostream& err) { err_ = &err; }
  std::ostream& out() const;
  std::ostream& err() const;

  // Values the program attaches to a command for its run (a trace id, a resolved API name).
  // FindValue looks at this command, then upwards; nullptr when no command holds the key.
  void SetValue(std::string key, std::any value);
  const std::any* FindValue(std::string_view key) const;

  // Registers work to run once when the current (or next) Execute of this tree ends, on every
  // path; finalizers run in registration order and are then forgotten.
  void OnFinalize(std::function<void()> finalizer);

  // Runs the tree for these words (without the program name); call on the root.
  Result Execute(const Args& args);

 private:
  friend class Execution;

  void AddFlagGroup(const std::vector<std::string>& names, std::vector<std::string> Flag::*groups);

  std::string use_;
  std::string short_;
  std::string long_;
  std::string example_;
  std::vector<std::string> aliases_;
  std::string version_;
  std::string version_template_ = "{name} version {version}\n";
  bool hidden_ = false;
  bool silence_errors_ = false;
  bool silence_usage_ = false;
  RunFunc run_;
  RunFunc persistent_pre_run_;
  ArgsRule args_rule_;
  std::map<std::string, std::string> annotations_;
  FlagSet flags_;
  FlagSet persistent_flags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::map<std::string, std::any, std::less<>> values_;
  std::vector<std::function<void()>> finalizers_;
};

// The words after the program name, for Execute.
Args ArgsFromMain(int argc, const char* const* argv);

}  // namespace platform::cli
