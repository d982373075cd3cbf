/*
 * Holds typed flags and converts command-line text into the variables they are bound to. The
 * pointer type a flag is defined with decides its kind, and construction, Set and the value
 * readers all go through that one pointer, so a change the program makes to its variable shows up
 * in the flag too. FlagSet owns each flag on the heap, which keeps the references returned by the
 * Add calls valid as the set grows. Mistakes in defining flags throw, while values that do not
 * parse come back as error strings.
 */
#include "platform/cli/flag.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/cli/value_text.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"

namespace platform::cli {
namespace {

// Merges one lambda per kind into a single visitor. A pointer type added to Flag::Target without a
// matching lambda stops the std::visit calls from compiling, which points out the places to
// extend.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// C++17 does not deduce the template arguments of an aggregate by itself, so this guide is needed.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string QuotedForReason(std::string_view value) {
  return "parsing " + platform::text::QuoteText(value) + ": ";
}

// Exact spellings only: "yes", "tRUE" and an empty text are refused.
tl::expected<bool, std::string> ParseSwitch(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(kTrue), std::end(kTrue), text) != std::end(kTrue)) return true;
  if (std::find(std::begin(kFalse), std::end(kFalse), text) != std::end(kFalse)) return false;
  return tl::unexpected(QuotedForReason(text) + "invalid syntax");
}

// An optional sign and decimal digits, nothing else; values beyond 64 signed bits are refused.
tl::expected<std::int64_t, std::string> ParseInteger(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos == text.size()) return tl::unexpected(QuotedForReason(text) + "invalid syntax");
  // Accumulate the magnitude as unsigned so the most negative value fits.
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
               : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (!text::IsAsciiDigit(c)) return tl::unexpected(QuotedForReason(text) + "invalid syntax");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests magnitude * 10 + digit > limit without computing a product that could wrap. For a
    // positive number at magnitude 922337203685477580, a next digit 7 gives the bound
    // 922337203685477580 and passes, while 8 gives 922337203685477579 and overflows; after a minus
    // sign the limit is one higher and 8 passes.
    if (overflow || magnitude > (limit - digit) / 10) {
      overflow = true;
      // The scan goes on so that a later non-digit is still reported as invalid syntax rather than
      // as out of range.
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (overflow) return tl::unexpected(QuotedForReason(text) + "value out of range");
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // This magnitude has no positive signed counterpart to negate, so the minimum is returned
  // directly.
  if (magnitude == limit) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

// Items of one occurrence of a list flag: split on every comma; an empty value has no items.
std::vector<std::string> SplitListValue(std::string_view value) {
  std::vector<std::string> items;
  if (value.empty()) return items;
  std::size_t start = 0;
  while (true) {
    // Empty items are kept: "a,,b" gives "a", "" and "b", and "a," gives "a" and "". There is no
    // way to escape a comma.
    const std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) {
      items.emplace_back(value.substr(start));
      return items;
    }
    items.emplace_back(value.substr(start, comma - start));
    start = comma + 1;
  }
}

// The pointer leads into the flag itself, which stays valid because a Flag can be neither copied
// nor moved.
Flag::Target PointInto(Flag::Value& storage) {
  return std::visit([](auto& value) -> Flag::Target { return &value; }, storage);
}

}  // namespace

Flag::Flag(std::string name, char shorthand, std::string usage, Target target, Value default_value)
    : name_(std::move(name)),
      shorthand_(shorthand),
      usage_(std::move(usage)),
      target_(target),
      own_storage_(default_value) {
  // Target and Value list their kinds in the same order, so equal indexes mean equal kinds. The
  // std::get below relies on this check having passed.
  if (target_.index() != own_storage_.index()) {
    throw std::logic_error("flag " + name_ + ": default of another kind than its variable");
  }
  const bool null_target = std::visit([](auto* p) { return p == nullptr; }, target_);
  // A null pointer still carries its type, so the kind is known. From here on target_ is never
  // null, and the other methods dereference it unchecked.
  if (null_target) target_ = PointInto(own_storage_);
  std::visit(
      [&](auto* p) { *p = std::get<std::remove_pointer_t<decltype(p)>>(std::move(default_value)); },
      target_);
  // Kept as text now, since the first Set overwrites the default in the variable.
  default_text_ = ValueText();
}

FlagKind Flag::kind() const {
  return std::visit(Overloaded{[](std::string*) { return FlagKind::kText; },
                               [](bool*) { return FlagKind::kSwitch; },
                               [](std::int64_t*) { return FlagKind::kInteger; },
                               [](std::vector<std::string>*) { return FlagKind::kList; }},
                    target_);
}

std::string Flag::ValueText() const {
  return std::visit(Overloaded{[](std::string* p) { return *p; },
                               [](bool* p) { return std::string(*p ? "true" : "false"); },
                               [](std::int64_t* p) { return std::to_string(*p); },
                               [](std::vector<std::string>* p) { return ListText(*p); }},
                    target_);
}

std::optional<bool> Flag::AsSwitch() const {
  // The first dereference yields the bound pointer, the second the value behind it.
  if (auto* p = std::get_if<bool*>(&target_)) return **p;
  return std::nullopt;
}

std::optional<std::string> Flag::AsText() const {
  if (auto* p = std::get_if<std::string*>(&target_)) return **p;
  return std::nullopt;
}

std::optional<std::int64_t> Flag::AsInteger() const {
  if (auto* p = std::get_if<std::int64_t*>(&target_)) return **p;
  return std::nullopt;
}

Flag& Flag::MarkDeprecated(std::string message) {
  // An empty text is how a flag shows that it is not deprecated, so it cannot serve as a message.
  if (message.empty()) {
    throw std::logic_error("flag " + name_ + ": a deprecation needs a message");
  }
  deprecation_ = std::move(message);
  hidden_ = true;
  return *this;
}

// Only records the demand; defining or setting flags does not check it.
Flag& Flag::MarkRequired() {
  required_ = true;
  return *this;
}

tl::expected<void, std::string> Flag::Set(std::string_view value) {
  auto stored =
      std::visit(Overloaded{[&](std::string* p) -> tl::expected<void, std::string> {
                              p->assign(value);
                              return {};
                            },
                            [&](bool* p) -> tl::expected<void, std::string> {
                              // The assignment runs only when parsing succeeded, which leaves the
                              // variable untouched on a bad value; integers below work alike.
                              return ParseSwitch(value).map([p](bool v) { *p = v; });
                            },
                            [&](std::int64_t* p) -> tl::expected<void, std::string> {
                              return ParseInteger(value).map([p](std::int64_t v) { *p = v; });
                            },
                            [&](std::vector<std::string>* p) -> tl::expected<void, std::string> {
                              // While this runs, changed_ still tells only of earlier occurrences.
                              // With the default [x], the values "a,b" and then "c" give [a,b] and
                              // then [a,b,c]; an empty first value leaves an empty list.
                              auto items = SplitListValue(value);
                              // The first occurrence replaces the default; later ones append.
                              if (!changed_) p->clear();
                              p->insert(p->end(), std::make_move_iterator(items.begin()),
                                        std::make_move_iterator(items.end()));
                              return {};
                            }},
                 target_);
  // A refused value does not count as given, so a list flag's next accepted value would still
  // replace the default.
  if (stored) changed_ = true;
  return stored;
}

// Both checks come before the insertion, so a throw leaves the set as it was. They cover this set
// alone, not the flags of other commands.
Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  if (Lookup(flag->name()) != nullptr) {
    throw std::logic_error("flag redefined: " + flag->name());
  }
  if (flag->shorthand() != '\0' && LookupShorthand(flag->shorthand()) != nullptr) {
    throw std::logic_error("unable to redefine shorthand " + std::string(1, flag->shorthand()) +
                           " for flag " + flag->name());
  }
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

// The typed pointer selects the flag's kind, even when it is null; the other Add calls work the
// same way.
Flag& FlagSet::AddText(std::string* target, std::string name, char shorthand,
                       std::string default_value, std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), target,
                                    std::move(default_value)));
}

Flag& FlagSet::AddText(std::string* target, std::string name, std::string default_value,
                       std::string usage) {
  return AddText(target, std::move(name), '\0', std::move(default_value), std::move(usage));
}

Flag& FlagSet::AddSwitch(bool* target, std::string name, char shorthand, bool default_value,
                         std::string usage) {
  return Add(
      std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), target, default_value));
}

Flag& FlagSet::AddSwitch(bool* target, std::string name, bool default_value, std::string usage) {
  return AddSwitch(target, std::move(name), '\0', default_value, std::move(usage));
}

Flag& FlagSet::AddInteger(std::int64_t* target, std::string name, char shorthand,
                          std::int64_t default_value, std::string usage) {
  return Add(
      std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), target, default_value));
}

Flag& FlagSet::AddInteger(std::int64_t* target, std::string name, std::int64_t default_value,
                          std::string usage) {
  return AddInteger(target, std::move(name), '\0', default_value, std::move(usage));
}

Flag& FlagSet::AddList(std::vector<std::string>* target, std::string name, char shorthand,
                       std::vector<std::string> default_value, std::string usage) {
  return Add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), target,
                                    std::move(default_value)));
}

Flag& FlagSet::AddList(std::vector<std::string>* target, std::string name,
                       std::vector<std::string> default_value, std::string usage) {
  return AddList(target, std::move(name), '\0', std::move(default_value), std::move(usage));
}

// Names are compared whole, so an abbreviated name finds nothing.
Flag* FlagSet::Lookup(std::string_view name) {
  for (auto& flag : flags_) {
    if (flag->name() == name) return flag.get();
  }
  return nullptr;
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  // Casting const away is sound here because the other overload only reads, and the result is
  // const again on return.
  return const_cast<FlagSet*>(this)->Lookup(name);
}

Flag* FlagSet::LookupShorthand(char shorthand) {
  // '\0' marks a flag without a shorthand; without this return it would match the first such flag.
  if (shorthand == '\0') return nullptr;
  for (auto& flag : flags_) {
    if (flag->shorthand() == shorthand) return flag.get();
  }
  return nullptr;
}

const Flag* FlagSet::LookupShorthand(char shorthand) const {
  return const_cast<FlagSet*>(this)->LookupShorthand(shorthand);
}

// The set itself keeps definition order and ownership; the result is a new list of borrowed
// pointers. Names are unique within a set, so the order is fully determined.
std::vector<Flag*> FlagSet::Sorted() const {
  std::vector<Flag*> sorted;
  sorted.reserve(flags_.size());
  for (const auto& flag : flags_) sorted.push_back(flag.get());
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return sorted;
}

}  // namespace platform::cli
