#include "platform/json/utf8.h"

namespace platform::json::internal {

Utf8Unit NextUtf8Unit(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};

  // Allowed range of the second byte and the number of continuation bytes, by lead byte; the
  // narrowed second-byte ranges exclude overlong forms, surrogates and values above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t continuations = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }

  std::size_t taken = 1;
  for (std::size_t k = 0; k < continuations; ++k, ++taken) {
    if (at + taken >= text.size()) return {taken, false};
    const unsigned char next = byte(at + taken);
    const unsigned char min = k == 0 ? low : 0x80;
    const unsigned char max = k == 0 ? high : 0xBF;
    if (next < min || next > max) return {taken, false};
  }
  return {taken, true};
}

}  // namespace platform::json::internal
