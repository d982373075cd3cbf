// The rules shared by the script commands: number arguments, the kind test and reply shapes.
#include <charconv>
#include <cmath>
#include <limits>

#include "halyard/src/scripting/command_name.h"
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/number_text.h"

namespace halyard::scripting {

std::optional<std::uint64_t> parse_u64_arg(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> parse_i64_arg(std::string_view text) {
  return store::parse_int64(text);
}

bool is_word(std::string_view argument, std::string_view word) {
  return upper_case_command_name(argument) == word;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits come from the scientific form ("-d.ddde+xx"); the positional layout
  // then pads them with zeros, so large values never show more digits than they carry.
  char scientific[32];
  const auto [end, error] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                          std::chars_format::scientific);
  const std::string_view form(scientific, static_cast<std::size_t>(end - scientific));
  const std::size_t exponent_mark = form.find('e');
  int exponent = 0;
  std::from_chars(form.data() + exponent_mark + (form[exponent_mark + 1] == '+' ? 2 : 1),
                  form.data() + form.size(), exponent);
  const bool negative = form.front() == '-';
  std::string digits;
  for (const char c : form.substr(negative ? 1 : 0, exponent_mark - (negative ? 1 : 0))) {
    if (c != '.') digits.push_back(c);
  }
  std::string text = negative ? "-" : "";
  const auto count = static_cast<int>(digits.size());
  if (exponent < 0) {
    text.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  } else if (exponent + 1 >= count) {
    text.append(digits).append(static_cast<std::size_t>(exponent + 1 - count), '0');
  } else {
    const auto whole = static_cast<std::size_t>(exponent + 1);
    text.append(digits, 0, whole).append(".").append(digits, whole);
  }
  return text;
}

ScriptReply wrong_type_reply() {
  return ScriptReply::error("WRONGTYPE Operation against a key holding the wrong kind of value");
}

tl::expected<store::Entry*, ScriptReply> live_entry_of_kind(store::KeySpace& data,
                                                            std::string_view key,
                                                            store::ValueKind kind) {
  store::Entry* entry = data.find_live(key);
  if (entry != nullptr && entry->value.kind() != kind) return tl::unexpected(wrong_type_reply());
  return entry;
}

}  // namespace halyard::scripting
