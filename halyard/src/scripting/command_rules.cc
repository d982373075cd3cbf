// The rules shared by the script commands: number arguments, the kind test and reply shapes.
#include <cmath>
#include <limits>

#include "halyard/src/scripting/command_name.h"
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/number_text.h"
#include "platform/text/float_text.h"

namespace halyard::scripting {

std::optional<std::uint64_t> parse_u64_arg(std::string_view text) {
  return store::parse_uint64(text);
}

std::optional<std::int64_t> parse_i64_arg(std::string_view text) {
  return store::parse_int64(text);
}

bool is_word(std::string_view argument, std::string_view word) {
  // Only the argument is folded, so a lower-case letter in `word` would never match.
  return upper_case_command_name(argument) == word;
}

std::string float_text(double value) {
  // NaN and the infinities have no digits, so they are answered before the digit conversion below.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The sign bit, unlike a test for below zero, also keeps the minus of negative zero. The digits
  // then come from the absolute value, so the sign is written once.
  std::string text = std::signbit(value) ? "-" : "";
  platform::text::AppendPositional(text, platform::text::ShortestDigitsOf(std::fabs(value)));
  return text;
}

ScriptReply wrong_type_reply() { return store_error_reply(store::StoreError::wrong_type()); }

tl::expected<store::Entry*, ScriptReply> live_entry_of_kind(store::KeySpace& data,
                                                            std::string_view key,
                                                            store::ValueKind kind) {
  // A missing key is a success holding null, so callers test the result first and then the
  // pointer.
  store::Entry* entry = data.find_live(key);
  if (entry != nullptr && entry->value.kind() != kind) return tl::unexpected(wrong_type_reply());
  return entry;
}

ScriptReply store_error_reply(const store::StoreError& error) {
  return ScriptReply::error(error.message());
}

ScriptReply count_reply(std::uint64_t count) {
  // Integer replies are signed: a count above 2^63 - 1 would come out negative.
  return ScriptReply::integer(static_cast<std::int64_t>(count));
}

ScriptReply flag_reply(bool flag) { return ScriptReply::integer(flag ? 1 : 0); }

ScriptReply bulk_or_nil(const std::optional<store::Bytes>& bytes) {
  // Present but empty bytes still give a Bulk; only an absent value gives Nil.
  return bytes ? ScriptReply::bulk(*bytes) : ScriptReply::nil();
}

}  // namespace halyard::scripting
