// Help and usage texts. The layout:
//
//   <long description, else short description>
//   <blank line>
//   Usage:
//     <path> [flags]                 when the command runs something
//     <path> [command]               when it has subcommands to offer
//   Aliases: / Examples: / Available Commands: / Flags: / Global Flags:   each when not empty,
//                                                                         after a blank line
//   Use "<path> [command] --help" for more information about a command.   with subcommands
#include <algorithm>

#include "platform/cli/availability.h"
#include "platform/cli/command.h"
#include "platform/cli/value_text.h"
#include "platform/text/quote.h"

namespace platform::cli {
namespace {

// Names in the command list are padded to the longest sibling name, and at least this wide.
constexpr std::size_t kMinimumNamePadding = 11;

std::string UseLine(const Command& command) {
  std::string line = command.parent() == nullptr
                         ? command.use()
                         : command.parent()->CommandPath() + " " + command.use();
  const auto flags = command.VisibleFlags();
  const bool has_flags =
      std::any_of(flags.begin(), flags.end(), [](const Flag* flag) { return !flag->hidden(); });
  if (has_flags && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

// The value placeholder and the usage text shown for a flag: a word in backquotes inside the
// usage names the value (and loses its quotes); otherwise the kind names it.
std::pair<std::string, std::string> PlaceholderAndUsage(const Flag& flag) {
  const std::string& usage = flag.usage();
  if (const auto open = usage.find('`'); open != std::string::npos) {
    if (const auto close = usage.find('`', open + 1); close != std::string::npos) {
      std::string placeholder = usage.substr(open + 1, close - open - 1);
      return {placeholder, usage.substr(0, open) + placeholder + usage.substr(close + 1)};
    }
  }
  switch (flag.kind()) {
    case FlagKind::kText:
      return {"string", usage};
    case FlagKind::kSwitch:
      return {"", usage};
    case FlagKind::kInteger:
      return {"int", usage};
    case FlagKind::kList:
      return {"strings", usage};
  }
  return {"", usage};
}

bool DefaultIsZero(const Flag& flag) {
  switch (flag.kind()) {
    case FlagKind::kText:
      return flag.default_text().empty();
    case FlagKind::kSwitch:
      return flag.default_text() == "false";
    case FlagKind::kInteger:
      return flag.default_text() == "0";
    case FlagKind::kList:
      return flag.default_text() == "[]";
  }
  return true;
}

// One line per shown flag: "  -x, --name type", padded so every usage starts in one column
// three blanks after the longest left part, then the usage and a non-zero default. Line feeds
// inside a usage continue in that column.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  struct Line {
    std::string left;
    std::string right;
  };
  std::vector<Line> lines;
  std::size_t widest = 0;
  for (const Flag* flag : flags) {
    if (flag->hidden()) continue;
    std::string left = flag->shorthand() != '\0'
                           ? std::string("  -") + flag->shorthand() + ", --" + flag->name()
                           : "      --" + flag->name();
    auto [placeholder, usage] = PlaceholderAndUsage(*flag);
    if (!placeholder.empty()) left += " " + placeholder;
    if (!DefaultIsZero(*flag)) {
      usage += " (default " +
               (flag->kind() == FlagKind::kText ? platform::text::QuoteText(flag->default_text())
                                                : flag->default_text()) +
               ")";
    }
    widest = std::max(widest, left.size());
    lines.push_back({std::move(left), std::move(usage)});
  }
  std::string out;
  const std::string continuation = "\n" + std::string(widest + 3, ' ');
  for (const auto& line : lines) {
    out += line.left;
    out.append(widest - line.left.size() + 3, ' ');
    for (char c : line.right) {
      if (c == '\n') {
        out += continuation;
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

bool AnyShown(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* flag) { return !flag->hidden(); });
}

}  // namespace

std::string Command::UsageText() const {
  const bool offers_subcommands = HasAvailableSubcommands(*this);
  std::string text = "Usage:";
  if (runnable()) text += "\n  " + UseLine(*this);
  if (offers_subcommands) text += "\n  " + CommandPath() + " [command]";
  if (!aliases_.empty()) {
    text += "\n\nAliases:\n  " + name();
    for (const auto& alias : aliases_) text += ", " + alias;
  }
  if (!example_.empty()) text += "\n\nExamples:\n" + example_;
  if (offers_subcommands) {
    std::size_t padding = kMinimumNamePadding;
    for (const Command* child : commands()) padding = std::max(padding, child->name().size());
    text += "\n\nAvailable Commands:";
    for (const Command* child : commands()) {
      if (!IsAvailable(*child) && !IsHelpCommand(*child)) continue;
      const std::string child_name = child->name();
      text += "\n  " + child_name + std::string(padding - child_name.size(), ' ') + " " +
              child->short_description();
    }
  }
  if (const auto local = LocalFlags(); AnyShown(local)) {
    text += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  }
  if (const auto inherited = InheritedFlags(); AnyShown(inherited)) {
    text += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  }
  if (offers_subcommands) {
    text +=
        "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  text += "\n";
  return text;
}

std::string Command::HelpText() const {
  std::string text;
  const std::string description = TrimRight(long_.empty() ? short_ : long_);
  if (!description.empty()) text = description + "\n\n";
  if (runnable() || !children_.empty()) text += UsageText();
  return text;
}

}  // namespace platform::cli
