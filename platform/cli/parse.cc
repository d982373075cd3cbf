/*
 * Splits a command's words into flag settings and positional words in one pass from left to right.
 * The main loop and the two flag readers share a cursor to the next unread word, so a flag that
 * takes the following word as its value consumes it before the loop can see it. Both readers look
 * the flag up among the visible ones and hand the value to a single step that stores it and prints
 * any deprecation notice. The first failure ends the pass, and nothing undoes the flags set before
 * it.
 */
#include "platform/cli/parse.h"

#include <ostream>

#include "platform/text/quote.h"

namespace platform::cli {
namespace {

class FlagParser {
 public:
  FlagParser(Command& command, const Args& words)
      : command_(command), visible_(command.VisibleFlags()), words_(words) {}

  tl::expected<Args, std::string> Run() {
    while (next_ < words_.size()) {
      const std::string& word = words_[next_++];
      // An empty word and a lone "-" are positional. Testing the size first also guarantees that
      // word[0] and, further down, word[1] exist.
      if (word.size() < 2 || word[0] != '-') {
        positional_.push_back(word);
        continue;
      }
      if (word == "--") {
        // The cursor already stands past "--", so the rest is copied unread, dashes included: `a
        // -- -b` gives "a" and "-b".
        positional_.insert(positional_.end(), words_.begin() + static_cast<std::ptrdiff_t>(next_),
                           words_.end());
        break;
      }
      auto parsed = word[1] == '-' ? ParseLong(word) : ParseShorthands(word);
      if (!parsed) return tl::unexpected(parsed.error());
    }
    return std::move(positional_);
  }

 private:
  tl::expected<void, std::string> ParseLong(const std::string& word) {
    // Run() has dealt with a bare "--", so at least one character is left and front() is valid.
    std::string_view name = std::string_view(word).substr(2);
    if (name.front() == '-' || name.front() == '=') {
      return tl::unexpected("bad flag syntax: " + Shown(word));
    }
    std::optional<std::string_view> inline_value;
    // Only the first '=' splits: --a=b=c gives the name "a" and the value "b=c". --a= gives an
    // empty value, which still counts as given and so does not take the next word.
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
      inline_value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    Flag* flag = ByName(name);
    if (flag == nullptr) return tl::unexpected("unknown flag: --" + Shown(name));
    if (inline_value) return Apply(*flag, *inline_value);
    if (flag->kind() == FlagKind::kSwitch) return Apply(*flag, "true");
    // The next word is taken whatever it looks like, so `--name --x` stores "--x".
    if (next_ < words_.size()) return Apply(*flag, words_[next_++]);
    return tl::unexpected("flag needs an argument: " + Shown(word));
  }

  tl::expected<void, std::string> ParseShorthands(const std::string& word) {
    std::string_view rest = std::string_view(word).substr(1);
    while (!rest.empty()) {
      const char letter = rest.front();
      Flag* flag = ByShorthand(letter);
      if (flag == nullptr) {
        return tl::unexpected("unknown shorthand flag: " + QuoteLetter(letter) + " in -" +
                              Shown(rest));
      }
      std::string_view value;
      // The '=' form needs at least one byte after the sign. "-x=" falls through: a flag that
      // takes a value gets "=", while a switch is set and '=' is then looked up as a shorthand.
      if (rest.size() > 2 && rest[1] == '=') {
        value = rest.substr(2);
        rest = {};
      } else if (flag->kind() == FlagKind::kSwitch) {
        // A switch uses up just its own letter, so with a switch q, -qn5 sets q and then gives n
        // the value "5".
        value = "true";
        rest.remove_prefix(1);
      } else if (rest.size() > 1) {
        value = rest.substr(1);
        rest = {};
      } else if (next_ < words_.size()) {
        value = words_[next_++];
        rest = {};
      } else {
        // Letters already handled are gone from `rest`, so -ab with b lacking its value reports
        // "'b' in -b".
        return tl::unexpected("flag needs an argument: " + QuoteLetter(letter) + " in -" +
                              Shown(rest));
      }
      if (auto applied = Apply(*flag, value); !applied) return applied;
    }
    return {};
  }

  tl::expected<void, std::string> Apply(Flag& flag, std::string_view value) {
    if (auto stored = flag.Set(value); !stored) {
      std::string shown = "--" + flag.name();
      if (flag.shorthand() != '\0') shown = std::string("-") + flag.shorthand() + ", " + shown;
      return tl::unexpected("invalid argument " + platform::text::QuoteText(value) + " for " +
                            platform::text::QuoteText(shown) + " flag: " + stored.error());
    }
    // Reached only once the value is stored, so a refused value yields the error without the
    // notice.
    if (!flag.deprecation().empty()) {
      command_.err() << "Flag --" << flag.name() << " has been deprecated, " << flag.deprecation()
                     << "\n";
    }
    return {};
  }

  // A word of the command line echoed in an error, in the one-line shown form: whatever the
  // user typed (a pasted escape sequence, a line feed, bytes that are not UTF-8) reads as text
  // on the "Error:" line.
  static std::string Shown(std::string_view word) {
    return platform::text::EscapeControlsInLine(word);
  }

  // The letter is one byte of the word, so it may be a piece of a character: shown as a byte.
  static std::string QuoteLetter(char letter) {
    return "'" + Shown(std::string_view(&letter, 1)) + "'";
  }

  Flag* ByName(std::string_view name) const {
    for (Flag* flag : visible_) {
      if (flag->name() == name) return flag;
    }
    return nullptr;
  }

  Flag* ByShorthand(char letter) const {
    for (Flag* flag : visible_) {
      if (flag->shorthand() == letter) return flag;
    }
    return nullptr;
  }

  Command& command_;
  std::vector<Flag*> visible_;
  // Held by reference, so the words must outlive the parser; values passed to Apply() are views
  // into them.
  const Args& words_;
  std::size_t next_ = 0;
  Args positional_;
};

}  // namespace

tl::expected<Args, std::string> ParseFlags(Command& command, const Args& words) {
  return FlagParser(command, words).Run();
}

}  // namespace platform::cli
