// AES-256-GCM sealing with associated data.
//
// Sealed layout: the 12-byte nonce, then the ciphertext (as long as the plain text), then the
// 16-byte authentication tag. Seal draws a fresh random nonce for every call. Open refuses input
// shorter than nonce and tag together, and any input whose tag does not match the key, the
// associated data and the bytes (a changed byte anywhere, a wrong key or other associated data),
// with "message authentication failed". Memory that runs out ends a call with std::bad_alloc.
//
// Threading: all functions are thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/crypto/error.h"

namespace platform::crypto {

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

tl::expected<std::string, Error> SealAesGcm(std::string_view key, std::string_view plain,
                                            std::string_view associated_data);
// Seal with a caller-chosen nonce; a nonce must never be used twice with one key.
tl::expected<std::string, Error> SealAesGcmWithNonce(std::string_view key, std::string_view nonce,
                                                     std::string_view plain,
                                                     std::string_view associated_data);
tl::expected<std::string, Error> OpenAesGcm(std::string_view key, std::string_view sealed,
                                            std::string_view associated_data);

}  // namespace platform::crypto
