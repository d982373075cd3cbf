// Base64 with padding, in the standard alphabet (A-Z a-z 0-9 + /) or the URL-safe one
// (A-Z a-z 0-9 - _).
//
// Decoding is strict: the text's length must be a multiple of four; only characters of the
// chosen alphabet are accepted (no white space, no line breaks, no characters of the other
// alphabet); "=" appears only as one or two final characters of the last group; and the unused
// low bits of the last character before the padding must be zero, so every byte string has
// exactly one accepted text. The error names the offset of the first offending character.
//
// Threading: all functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/crypto/error.h"

namespace platform::crypto {

enum class Base64Alphabet { kStandard, kUrlSafe };

std::string EncodeBase64(std::string_view bytes,
                         Base64Alphabet alphabet = Base64Alphabet::kStandard);
tl::expected<std::string, Error> DecodeBase64(std::string_view text,
                                              Base64Alphabet alphabet = Base64Alphabet::kStandard);

}  // namespace platform::crypto
