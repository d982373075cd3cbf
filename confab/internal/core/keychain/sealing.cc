/*
 * Encrypts and decrypts byte strings with AES-GCM. Each sealing draws a new nonce, because a nonce
 * used twice under one key breaks GCM's protection. Opening needs the key and the additional data
 * used for sealing, so bytes bound to one account do not open under another; the fallback serves
 * bytes that were bound to none.
 */
#include "confab/internal/core/keychain/sealing.h"

#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/random.h"

namespace confab::internal::core::keychain {
namespace {

using exception::Error;

// Empty plain text still seals to a nonce and a tag, so shorter input can't have come from
// encrypt.
constexpr std::size_t kMinimumSealedSize =
    platform::crypto::kGcmNonceSize + platform::crypto::kGcmTagSize;

Error CryptoError(std::string_view prefix, const platform::crypto::Error& cause) {
  return Error::Wrap(prefix, Error::New(cause.message));
}

}  // namespace

tl::expected<std::string, Error> encrypt(std::string_view key, std::string_view plain,
                                         std::string_view additional_data) {
  auto nonce = platform::crypto::RandomBytes(platform::crypto::kGcmNonceSize);
  if (!nonce) {
    return tl::unexpected(CryptoError("failed to generate random nonce: ", nonce.error()));
  }
  auto sealed = platform::crypto::SealAesGcmWithNonce(key, *nonce, plain, additional_data);
  if (!sealed) return tl::unexpected(CryptoError("failed to create AES cipher: ", sealed.error()));
  return *sealed;
}

tl::expected<std::string, Error> decrypt(std::string_view key, std::string_view sealed,
                                         std::string_view additional_data) {
  if (sealed.size() < kMinimumSealedSize) {
    return tl::unexpected(
        Error::New(exception::Format("ciphertext too short: length %d, minimum %d bytes required",
                                     sealed.size(), kMinimumSealedSize)));
  }
  auto plain = platform::crypto::OpenAesGcm(key, sealed, additional_data);
  if (!plain) {
    return tl::unexpected(
        CryptoError("AES-GCM decryption failed (data may be tampered or master key mismatch): ",
                    plain.error()));
  }
  return *plain;
}

// Whatever made the first attempt fail leads to the second. With an empty account both attempts
// are the same, so a success then reports no fallback.
tl::expected<Opened, Error> decryptWithAADFallback(std::string_view key, std::string_view sealed,
                                                   std::string_view account) {
  if (auto bound = decrypt(key, sealed, account)) return Opened{std::move(*bound), false};
  auto unbound = decrypt(key, sealed, "");
  if (!unbound) return tl::unexpected(unbound.error());
  return Opened{std::move(*unbound), true};
}

void zeroBytes(std::string& bytes) {
  // Without volatile the compiler could drop these writes when the string is not read again.
  volatile char* at = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) at[i] = 0;
}

}  // namespace confab::internal::core::keychain
