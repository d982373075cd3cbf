// Lossy UTF-8 decoding of byte strings into text.
//
// Threading: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace halyard::store {

// The bytes as UTF-8 text: valid sequences are kept, and each maximal invalid subsequence (the
// longest prefix of a sequence that could still have become valid, or one stray byte) becomes
// one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace halyard::store
