/*
 * Copies valid units unchanged and puts the replacement character for each invalid one, advancing
 * by the decoder's unit length.
 */
#include "halyard/src/store/utf8.h"

#include "platform/text/utf8.h"

namespace halyard::store {

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string text;
  // Only a first guess: replacements can make the text longer.
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const platform::text::Utf8Unit unit = platform::text::DecodeUtf8(bytes, at);
    if (unit.valid) {
      text += bytes.substr(at, unit.length);
    } else {
      text += platform::text::kReplacementCharacterUtf8;
    }
    at += unit.length;
  }
  return text;
}

}  // namespace halyard::store
