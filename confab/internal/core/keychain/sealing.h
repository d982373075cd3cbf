// Sealing and opening the bytes of an encrypted file. Internal to the credential store.
//
// Threading: pure functions of their arguments (and the random source).
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"

namespace confab::internal::core::keychain {

// The nonce followed by the sealed bytes (ciphertext and tag).
tl::expected<std::string, exception::Error> encrypt(std::string_view key, std::string_view plain,
                                                    std::string_view additional_data);

tl::expected<std::string, exception::Error> decrypt(std::string_view key, std::string_view sealed,
                                                    std::string_view additional_data);

struct Opened {
  std::string plain;
  // True when the file opened only without additional data.
  bool needed_fallback = false;
};

// Opens with the account name as additional data, else with none; when both fail, the error
// of the second attempt.
tl::expected<Opened, exception::Error> decryptWithAADFallback(std::string_view key,
                                                              std::string_view sealed,
                                                              std::string_view account);

// Overwrites the bytes with zeros in a way the compiler keeps.
void zeroBytes(std::string& bytes);

}  // namespace confab::internal::core::keychain
