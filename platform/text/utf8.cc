#include "platform/text/utf8.h"

namespace platform::text {

Utf8Unit DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};

  // Allowed range of the second byte, number of continuation bytes and payload bits of the
  // lead, by lead byte; the narrowed second-byte ranges exclude overlong forms, surrogates and
  // values above U+10FFFF, so a sequence whose bytes all fit is valid.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t continuations = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }

  std::size_t taken = 1;
  for (std::size_t k = 0; k < continuations; ++k, ++taken) {
    if (at + taken >= text.size()) return {kReplacementCharacter, taken, false, true};
    const unsigned char next = byte(at + taken);
    const unsigned char min = k == 0 ? low : 0x80;
    const unsigned char max = k == 0 ? high : 0xBF;
    if (next < min || next > max) return {kReplacementCharacter, taken, false};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, taken, true};
}

void AppendUtf8(std::string& out, char32_t code) {
  const auto put = [&](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

}  // namespace platform::text
