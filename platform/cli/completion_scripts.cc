/*
 * Prints completion scripts for bash, zsh and fish from a command tree. ShapeOf first flattens the
 * tree into one entry per shown command, keyed by its path, plus the flag words that take a value.
 * Each script then holds shell code that rebuilds the path from the words already typed and offers
 * the subcommands and flags of the matching entry. The names and descriptions are fixed in the
 * text when it is printed, so a changed tree needs a newly printed script.
 */
#include "platform/cli/completion_scripts.h"

#include <vector>

#include "platform/cli/availability.h"
#include "platform/text/ascii.h"

namespace platform::cli {
namespace {

// One command of the tree as the scripts see it. The path is every name below the root, each
// preceded by a blank ("" for the root, " meeting get"), so that it can be built word by word.
struct PathEntry {
  std::string path;
  std::vector<const Command*> subcommands;
  std::vector<const Flag*> flags;
};

struct TreeShape {
  // Parents stand before their children, so the root with its empty path comes first.
  std::vector<PathEntry> entries;
  // Every flag word of the tree that takes the next word as its value ("--endpoint", "-e").
  std::vector<std::string> value_flag_words;
};

// Switches are left out because the word after them is not their value. Inherited flags turn up
// again at every command below, hence the search for words already listed.
void AddValueFlagWords(const Flag& flag, std::vector<std::string>& words) {
  if (flag.kind() == FlagKind::kSwitch) return;
  for (std::string word :
       {"--" + flag.name(),
        flag.shorthand() == '\0' ? std::string() : std::string("-") + flag.shorthand()}) {
    if (word.empty()) continue;
    bool known = false;
    for (const auto& existing : words) known = known || existing == word;
    if (!known) words.push_back(std::move(word));
  }
}

// Walks the tree depth first. A child that is not shown is not descended into, so its whole
// subtree stays out of the scripts, and hidden flags add neither candidates nor value words.
void Collect(const Command& command, const std::string& path, TreeShape& shape) {
  PathEntry entry{path, {}, {}};
  for (const Flag* flag : command.VisibleFlags()) {
    if (flag->hidden()) continue;
    entry.flags.push_back(flag);
    AddValueFlagWords(*flag, shape.value_flag_words);
  }
  std::vector<const Command*> shown;
  for (const Command* child : command.commands()) {
    if (IsAvailable(*child) || IsHelpCommand(*child)) shown.push_back(child);
  }
  // Copied rather than moved, because the loop below still needs shown after entry has been moved
  // away.
  entry.subcommands = shown;
  shape.entries.push_back(std::move(entry));
  // Each level adds a blank and a name: " meeting" and "get" give " meeting get", the same form
  // the shell loops build.
  for (const Command* child : shown) Collect(*child, path + " " + child->name(), shape);
}

TreeShape ShapeOf(const Command& root) {
  TreeShape shape;
  Collect(root, "", shape);
  return shape;
}

// A name usable inside shell function names.
std::string Identifier(const std::string& name) {
  // "my-tool" gives "my_tool".
  std::string id;
  for (char c : name) {
    id += text::IsAsciiAlphanumeric(c) ? c : '_';
  }
  return id;
}

// Single-quoted for bash and zsh: a quote inside ends the quoting, escapes itself, reopens.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // The text it's comes out as 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Single-quoted for fish, where a backslash escapes a quote or a backslash.
std::string FishQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // The text it's comes out as 'it\'s', and a\b as 'a\\b'.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The first line of a help text, for the one-line descriptions shells show.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Builds the pattern list of a shell case arm; the quotes make characters such as * match
// literally. An empty list gives an empty pattern, so callers leave the arm out in that case.
std::string Alternatives(const std::vector<std::string>& words) {
  std::string joined;
  for (const auto& word : words) {
    if (!joined.empty()) joined += '|';
    joined += ShellQuoted(word);
  }
  return joined;
}

// The root's empty path is left out: it is where the loops start, and a typed word always makes a
// path that begins with a blank.
std::vector<std::string> ChildPaths(const TreeShape& shape) {
  std::vector<std::string> paths;
  for (const auto& entry : shape.entries) {
    if (!entry.path.empty()) paths.push_back(entry.path);
  }
  return paths;
}

std::vector<std::string> FlagWords(const Flag& flag) {
  std::vector<std::string> words{"--" + flag.name()};
  if (flag.shorthand() != '\0') words.push_back(std::string("-") + flag.shorthand());
  return words;
}

// The loop, shared by bash and zsh, that finds the command path from the words before the
// cursor: flag words are skipped (with the value of a flag that takes one), a word that extends
// the path to a known command extends it.
std::string PathLoop(const TreeShape& shape, const std::string& first_index,
                     const std::string& end_index) {
  // For "confab --endpoint x meeting get" with --endpoint taking a value, the flag sets skip to 1,
  // x is passed over, and the next two words turn the path into " meeting" and then " meeting
  // get". A word that fits no known path leaves it unchanged.
  std::string text;
  text += "    local cmd_path=\"\" word i skip=0\n";
  text += "    for ((i = " + first_index + "; i < " + end_index + "; i++)); do\n";
  text += "        word=\"${words_before[i]}\"\n";
  text +=
      "        if [[ ${skip} -eq 1 ]]; then\n            skip=0\n            continue\n        "
      "fi\n";
  text += "        case \"${word}\" in\n";
  // This arm must precede the -* arm, since case runs the first match and -* would take the flag
  // without skipping its value.
  if (!shape.value_flag_words.empty()) {
    text += "            " + Alternatives(shape.value_flag_words) +
            ")\n                skip=1\n                continue\n                ;;\n";
  }
  text += "            -*)\n                continue\n                ;;\n        esac\n";
  const auto paths = ChildPaths(shape);
  if (!paths.empty()) {
    text += "        case \"${cmd_path} ${word}\" in\n";
    text += "            " + Alternatives(paths) + ")\n";
    text += "                cmd_path=\"${cmd_path} ${word}\"\n                ;;\n";
    text += "        esac\n";
  }
  text += "    done\n";
  return text;
}

}  // namespace

std::string BashCompletionScript(const Command& root) {
  const TreeShape shape = ShapeOf(root);
  const std::string program = root.name();
  const std::string function = "_" + Identifier(program) + "_completions";
  std::string text =
      "# bash completion for " + program + ", printed by '" + program + " completion bash'.\n\n";
  text += function + "()\n{\n";
  text += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  text += "    local prev=\"\"\n";
  // At index 0 there is no word before the cursor, so prev stays empty.
  text +=
      "    if [[ ${COMP_CWORD} -gt 0 ]]; then\n        prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n    "
      "fi\n";
  // The copy holds the whole line; the end index COMP_CWORD keeps the word being completed out of
  // the path.
  text += "    local -a words_before=(\"${COMP_WORDS[@]}\")\n";
  // Bash arrays start at 0, so index 1 is the first word after the program name.
  text += PathLoop(shape, "1", "COMP_CWORD");
  if (!shape.value_flag_words.empty()) {
    // Returning without filling COMPREPLY leaves no matches, and "-o default" in the complete line
    // then makes bash offer file names.
    text += "    case \"${prev}\" in\n        " + Alternatives(shape.value_flag_words) +
            ")\n            # A flag value: left to the shell's default completion.\n"
            "            return 0\n            ;;\n    esac\n";
  }
  text += "    local candidates=\"\"\n    case \"${cmd_path}\" in\n";
  // One case arm per command; the root's arm is '' and matches while no subcommand has been typed.
  for (const auto& entry : shape.entries) {
    std::string words;
    for (const Command* child : entry.subcommands)
      words += (words.empty() ? "" : " ") + child->name();
    for (const Flag* flag : entry.flags) {
      for (const auto& word : FlagWords(*flag)) words += (words.empty() ? "" : " ") + word;
    }
    text += "        " + ShellQuoted(entry.path) +
            ")\n            candidates=" + ShellQuoted(words) + "\n            ;;\n";
  }
  text += "    esac\n";
  // compgen splits the candidates at blanks and keeps those that begin with cur. Command names fit
  // this because name() ends at the first blank.
  text += "    COMPREPLY=($(compgen -W \"${candidates}\" -- \"${cur}\"))\n}\n\n";
  text += "complete -o default -F " + function + " " + program + "\n";
  return text;
}

std::string ZshCompletionScript(const Command& root) {
  const TreeShape shape = ShapeOf(root);
  const std::string program = root.name();
  const std::string function = "_" + Identifier(program);
  // _describe takes "word:description" and ends the word at the first colon without a backslash,
  // so colons in the word are escaped: a:b with the text "Does x" gives 'a\:b:Does x'.
  auto described = [](const std::string& word, const std::string& description) {
    std::string escaped;
    for (char c : word) {
      if (c == ':') escaped += '\\';
      escaped += c;
    }
    return ShellQuoted(escaped + ":" + FirstLine(description));
  };
  std::string text = "#compdef " + program + "\n# zsh completion for " + program +
                     ", printed by '" + program + " completion zsh'.\n\n";
  text += function + "() {\n";
  text += "    local -a words_before=(\"${words[@]}\")\n";
  text += "    local -a candidates\n";
  // Zsh arrays start at 1 and words[1] is the program, so the first word to look at is 2; CURRENT
  // is the index of the word at the cursor.
  text += PathLoop(shape, "2", "CURRENT");
  if (!shape.value_flag_words.empty()) {
    text += "    case \"${words[CURRENT-1]}\" in\n        " + Alternatives(shape.value_flag_words) +
            ")\n            _files\n            return\n            ;;\n    esac\n";
  }
  text += "    case \"${cmd_path}\" in\n";
  for (const auto& entry : shape.entries) {
    std::string items;
    for (const Command* child : entry.subcommands) {
      items += " " + described(child->name(), child->short_description());
    }
    for (const Flag* flag : entry.flags) {
      for (const auto& word : FlagWords(*flag)) items += " " + described(word, flag->usage());
    }
    text += "        " + ShellQuoted(entry.path) + ")\n            candidates=(" + items +
            " )\n            ;;\n";
  }
  text += "    esac\n";
  // _describe is given the name of the array, not its contents.
  text += "    _describe -t commands 'command or flag' candidates\n}\n\n";
  // When zsh autoloads the file as the completion function, funcstack[1] is that function's name
  // and the freshly defined function must be called at once. When the file is sourced instead,
  // compdef registers it for later.
  text += "if [ \"${funcstack[1]}\" = \"" + function + "\" ]; then\n    " + function +
          " \"$@\"\nelse\n    compdef " + function + " " + program + "\nfi\n";
  return text;
}

// Defines two fish functions: one echoes the command path of the current line, the other compares
// that path with its argument. Every completion line uses the second as its condition, so it
// applies at one command only.
std::string FishCompletionScript(const Command& root) {
  const TreeShape shape = ShapeOf(root);
  const std::string program = root.name();
  const std::string path_function = "__" + Identifier(program) + "_command_path";
  const std::string at_function = "__" + Identifier(program) + "_at";
  std::string text =
      "# fish completion for " + program + ", printed by '" + program + " completion fish'.\n\n";
  text += "function " + path_function + "\n";
  // These options give the tokens of the current command before the cursor, without the one being
  // typed. The program name is removed next, so the loop needs no index.
  text += "    set -l tokens (commandline -opc)\n";
  text += "    set -e tokens[1]\n";
  text += "    set -l cmd_path ''\n";
  text += "    set -l skip 0\n";
  text += "    for word in $tokens\n";
  text +=
      "        if test $skip -eq 1\n            set skip 0\n            continue\n        end\n";
  text += "        switch $word\n";
  if (!shape.value_flag_words.empty()) {
    text += "            case";
    for (const auto& word : shape.value_flag_words) text += " " + FishQuoted(word);
    text += "\n                set skip 1\n                continue\n";
  }
  // The pattern is quoted so that fish hands it to switch instead of expanding it to file names. A
  // token such as --endpoint=x ends up here, and the word after it is not skipped.
  text += "            case '-*'\n                continue\n        end\n";
  const auto paths = ChildPaths(shape);
  if (!paths.empty()) {
    text += "        if contains -- \"$cmd_path $word\"";
    for (const auto& path : paths) text += " " + FishQuoted(path);
    text += "\n            set cmd_path \"$cmd_path $word\"\n        end\n";
  }
  text += "    end\n    echo \"$cmd_path\"\nend\n\n";
  text += "function " + at_function + "\n";
  text += "    set -l cmd_path (" + path_function + ")\n";
  // The quotes keep an empty path as a real argument, which the comparison needs at the root.
  text += "    test \"$cmd_path\" = \"$argv[1]\"\nend\n\n";
  // Turns off file names for the program as a whole; -F below brings them back for flag values.
  text += "complete -c " + program + " -f\n";
  for (const auto& entry : shape.entries) {
    // Quoted twice, because fish reads the text once as part of the script and again when it runs
    // the condition. For the path " get" the inner form is ' get' and the outer one '__confab_at
    // \' get\''.
    const std::string condition = FishQuoted(at_function + " " + FishQuoted(entry.path));
    for (const Command* child : entry.subcommands) {
      text += "complete -c " + program + " -n " + condition + " -a " + FishQuoted(child->name()) +
              " -d " + FishQuoted(FirstLine(child->short_description())) + "\n";
    }
    for (const Flag* flag : entry.flags) {
      text += "complete -c " + program + " -n " + condition;
      // The std::string is needed: adding a char to a plain literal would move a pointer instead
      // of appending.
      if (flag->shorthand() != '\0') text += std::string(" -s ") + flag->shorthand();
      text += " -l " + flag->name() + " -d " + FishQuoted(FirstLine(flag->usage()));
      // -r says that the flag needs a value, and -F offers file names for it.
      if (flag->kind() != FlagKind::kSwitch) text += " -r -F";
      text += "\n";
    }
  }
  return text;
}

}  // namespace platform::cli
