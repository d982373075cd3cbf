/*
 * Resolves words to a command by descending the tree one level per round, removing each command
 * word it matches. Flags and other words stay in the rest in their order, ready to be parsed
 * against the command finally found. Whether a word is a flag's value is judged by the current
 * level's flags, so the answer can change on the way down.
 */
#include "platform/cli/find.h"

#include <optional>

#include "platform/cli/suggest.h"

namespace platform::cli {
namespace {

const Flag* ShorthandFlag(const Command& command, char letter) {
  for (const Flag* flag : command.VisibleFlags()) {
    if (flag->shorthand() == letter) return flag;
  }
  return nullptr;
}

// Whether the flag word consumes the word after it as its value.
bool TakesNextWord(const Command& command, const std::string& word) {
  if (word[1] == '-') {
    const std::string_view name = std::string_view(word).substr(2);
    if (name.find('=') != std::string_view::npos) return false;
    const Flag* flag = command.LookupFlag(name);
    return flag != nullptr && flag->kind() != FlagKind::kSwitch;
  }
  // Only the last letter of a cluster can take the next word: with switch v and text flag o, "-vo"
  // takes it, while "-ofile" and "-o=file" carry their value themselves.
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (i + 1 < word.size() && word[i + 1] == '=') return false;
    const Flag* flag = ShorthandFlag(command, word[i]);
    if (flag == nullptr) return false;
    if (flag->kind() != FlagKind::kSwitch) return i + 1 == word.size();
  }
  return false;
}

std::optional<std::size_t> FirstCommandWord(const Command& command, const Args& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::nullopt;
    if (word.size() >= 2 && word[0] == '-') {
      if (TakesNextWord(command, word)) ++i;
      continue;
    }
    if (word.empty() || word == "-") continue;
    return i;
  }
  return std::nullopt;
}

}  // namespace

tl::expected<FoundCommand, UnknownCommand> FindCommand(Command& root, const Args& words) {
  FoundCommand found{&root, words};
  while (true) {
    const auto index = FirstCommandWord(*found.command, found.rest);
    if (!index) return found;
    Command* next = found.command->FindSubcommand(found.rest[*index]);
    if (next == nullptr) {
      // Otherwise the word is left in place as an argument.
      if (!found.command->commands().empty() && !found.command->has_args_rule()) {
        return tl::unexpected(UnknownCommand{
            found.command, UnknownCommandMessage(*found.command, found.rest[*index])});
      }
      return found;
    }
    found.rest.erase(found.rest.begin() + static_cast<std::ptrdiff_t>(*index));
    found.command = next;
  }
}

}  // namespace platform::cli
