/*
 * Walks the name one UTF-8 unit at a time, upper-cases ASCII directly and sends every other code
 * point through a search of the mapping table.
 */
#include "halyard/src/scripting/command_name.h"

#include <algorithm>

#include "halyard/src/scripting/upper_case_table.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace halyard::scripting {

namespace {

void append_upper_case(std::string& out, char32_t code) {
  const std::span<const UpperCaseMapping> mappings = upper_case_mappings();
  // The search needs mappings sorted by ascending code. It yields the first entry not below the
  // code, so equality is tested next; a code without an entry is written unchanged.
  const auto found = std::lower_bound(
      mappings.begin(), mappings.end(), code,
      [](const UpperCaseMapping& mapping, char32_t wanted) { return mapping.code < wanted; });
  if (found == mappings.end() || found->code != code) {
    platform::text::AppendUtf8(out, code);
    return;
  }
  for (const char32_t upper : found->upper) {
    // A zero slot holds no letter, so short mappings leave slots empty.
    if (upper != 0) platform::text::AppendUtf8(out, upper);
  }
}

}  // namespace

std::string upper_case_command_name(std::string_view bytes) {
  std::string upper;
  upper.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    // An invalid unit reads as U+FFFD, which upper-cases to itself.
    const platform::text::Utf8Unit unit = platform::text::DecodeUtf8(bytes, at);
    at += unit.length;
    const char32_t code = unit.code;
    if (code < 0x80) {
      upper.push_back(platform::text::AsciiUpper(static_cast<char>(code)));
      continue;
    }
    append_upper_case(upper, code);
  }
  return upper;
}

}  // namespace halyard::scripting
