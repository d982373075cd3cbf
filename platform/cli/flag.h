// Flags of a command: named options with an optional one-letter shorthand, each bound to a
// variable of the caller's options record, which parsing fills in place.
//
// Four kinds exist: text (std::string), switch (bool), integer (std::int64_t) and list
// (std::vector<std::string>; every occurrence is split on commas and appended, the first
// occurrence replacing the default). Defining a flag writes its default into the bound variable
// at once. A flag counts as given ("changed") once it occurs on the command line, whatever its
// value, an empty text included.
//
// Defining two flags with one name or one shorthand in a set, or marking a flag that does not
// exist, is a programming error and throws std::logic_error while the tree is being built.
//
// Threading: a flag set belongs to its command tree; use a tree from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace platform::cli {

enum class FlagKind { kText, kSwitch, kInteger, kList };

class Flag {
 public:
  // Where parsing writes; a null pointer makes the flag keep its own storage.
  using Target = std::variant<std::string*, bool*, std::int64_t*, std::vector<std::string>*>;
  // Of the same alternative as the target.
  using Value = std::variant<std::string, bool, std::int64_t, std::vector<std::string>>;

  // Writes the default into the target. FlagSet's Add... calls are the usual way in.
  Flag(std::string name, char shorthand, std::string usage, Target target, Value default_value);
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  const std::string& name() const { return name_; }
  // '\0' when the flag has no shorthand.
  char shorthand() const { return shorthand_; }
  FlagKind kind() const;
  const std::string& usage() const { return usage_; }
  // The default in the value's text form (see ValueText), as it was when the flag was defined.
  const std::string& default_text() const { return default_text_; }
  // Empty unless the flag is deprecated.
  const std::string& deprecation() const { return deprecation_; }
  bool hidden() const { return hidden_; }
  bool required() const { return required_; }
  bool changed() const { return changed_; }

  // The current value as text: a switch as "true" or "false", an integer in decimal, a text
  // unchanged, a list as its items joined by commas inside square brackets ("[a,b]").
  std::string ValueText() const;

  // The current value when the flag is of that kind, else nothing.
  std::optional<bool> AsSwitch() const;
  std::optional<std::string> AsText() const;
  std::optional<std::int64_t> AsInteger() const;

  // The flag stays accepted, is hidden from help, and every use prints
  // "Flag --<name> has been deprecated, <message>" on the command's error stream.
  // An empty message is a programming error.
  Flag& MarkDeprecated(std::string message);
  // The command that runs refuses to run unless this flag was given.
  Flag& MarkRequired();

  // Reads one occurrence's value into the bound variable and marks the flag given. On failure
  // the variable is unchanged and the error is the reason alone, such as
  // "parsing \"x\": invalid syntax".
  tl::expected<void, std::string> Set(std::string_view value);

  // The flag groups this flag belongs to, each named by its members joined by blanks in the
  // order they were marked; Command's MarkFlags... calls fill them.
  const std::vector<std::string>& together_groups() const { return together_groups_; }
  const std::vector<std::string>& one_required_groups() const { return one_required_groups_; }
  const std::vector<std::string>& exclusive_groups() const { return exclusive_groups_; }

 private:
  friend class Command;

  std::string name_;
  char shorthand_;
  std::string usage_;
  Target target_;
  std::string default_text_;
  std::string deprecation_;
  bool hidden_ = false;
  bool required_ = false;
  bool changed_ = false;
  Value own_storage_;
  std::vector<std::string> together_groups_;
  std::vector<std::string> one_required_groups_;
  std::vector<std::string> exclusive_groups_;
};

// The flags defined on one command, either its local ones or its persistent ones (which every
// command below it inherits). A target may be nullptr: the flag then keeps its own storage.
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  Flag& AddText(std::string* target, std::string name, char shorthand, std::string default_value,
                std::string usage);
  Flag& AddText(std::string* target, std::string name, std::string default_value,
                std::string usage);
  Flag& AddSwitch(bool* target, std::string name, char shorthand, bool default_value,
                  std::string usage);
  Flag& AddSwitch(bool* target, std::string name, bool default_value, std::string usage);
  Flag& AddInteger(std::int64_t* target, std::string name, char shorthand,
                   std::int64_t default_value, std::string usage);
  Flag& AddInteger(std::int64_t* target, std::string name, std::int64_t default_value,
                   std::string usage);
  Flag& AddList(std::vector<std::string>* target, std::string name, char shorthand,
                std::vector<std::string> default_value, std::string usage);
  Flag& AddList(std::vector<std::string>* target, std::string name,
                std::vector<std::string> default_value, std::string usage);

  // nullptr when the set has no such flag.
  Flag* Lookup(std::string_view name);
  const Flag* Lookup(std::string_view name) const;
  Flag* LookupShorthand(char shorthand);
  const Flag* LookupShorthand(char shorthand) const;

  // Every flag of the set in ascending name order.
  std::vector<Flag*> Sorted() const;
  bool empty() const { return flags_.empty(); }

 private:
  Flag& Add(std::unique_ptr<Flag> flag);

  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace platform::cli
