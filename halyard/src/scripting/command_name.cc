#include "halyard/src/scripting/command_name.h"

#include <algorithm>

#include "halyard/src/scripting/upper_case_table.h"
#include "halyard/src/store/utf8.h"

namespace halyard::scripting {

namespace {

// Reads one code point of valid UTF-8 at `i` and moves past it.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t code = lead & (0x3F >> extra);
  for (int k = 0; k < extra && i < text.size(); ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return code;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void append_upper_case(std::string& out, char32_t code) {
  const std::span<const UpperCaseMapping> mappings = upper_case_mappings();
  const auto found = std::lower_bound(
      mappings.begin(), mappings.end(), code,
      [](const UpperCaseMapping& mapping, char32_t wanted) { return mapping.code < wanted; });
  if (found == mappings.end() || found->code != code) {
    append_utf8(out, code);
    return;
  }
  for (const char32_t upper : found->upper) {
    if (upper != 0) append_utf8(out, upper);
  }
}

}  // namespace

std::string upper_case_command_name(std::string_view bytes) {
  const std::string text = store::decode_utf8_lossy(bytes);
  std::string upper;
  upper.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t code = next_code_point(text, i);
    if (code < 0x80) {
      upper.push_back(code >= 'a' && code <= 'z' ? static_cast<char>(code - 'a' + 'A')
                                                 : static_cast<char>(code));
      continue;
    }
    append_upper_case(upper, code);
  }
  return upper;
}

}  // namespace halyard::scripting
