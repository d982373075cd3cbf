/*
 * Encrypts and authenticates strings with AES-256-GCM through OpenSSL's EVP interface, and
 * reverses it. SealAesGcm draws a nonce and passes it to SealAesGcmWithNonce; that function and
 * OpenAesGcm check sizes, get a keyed context from Start and run the text through it. Start clears
 * the thread's error queue, so that Failure, called after a failed step, sees errors of the
 * current call only.
 */
#include "platform/crypto/aes_gcm.h"

#include <climits>
#include <memory>
#include <new>
#include <optional>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/crypto/allocation_failure.h"
#include "platform/crypto/random.h"

namespace platform::crypto {
namespace {

// Lets unique_ptr free the context on every way out, early error returns and exceptions included.
struct FreeContext {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, FreeContext>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Returns the error, or nothing when the key is good. OpenSSL gets the key as a bare pointer and
// reads 32 bytes, so a shorter one must be stopped here.
std::optional<Error> CheckKey(std::string_view key) {
  if (key.size() == kAesKeySize) return std::nullopt;
  return Error{"AES-256-GCM needs a 32-byte key, got " + std::to_string(key.size()) + " bytes"};
}

// OpenSSL counts lengths in int; larger inputs are refused rather than truncated.
bool FitsInt(std::string_view a, std::string_view b) {
  return a.size() <= INT_MAX && b.size() <= INT_MAX;
}

// A step that failed for want of memory throws std::bad_alloc instead.
Error Failure(std::string_view step) {
  internal::ThrowIfAllocationFailed();
  return Error{"AES-256-GCM " + std::string(step) + " failed"};
}

// Starts a GCM context for `key` and `nonce` and feeds the associated data.
tl::expected<Context, Error> Start(bool encrypt, std::string_view key, std::string_view nonce,
                                   std::string_view associated_data) {
  // What OpenSSL queues from here on is this call's.
  ERR_clear_error();
  Context context(EVP_CIPHER_CTX_new());
  if (!context) throw std::bad_alloc();
  const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  int length = 0;
  // The order matters: the cipher is chosen first, then the nonce length, which needs a cipher,
  // then key and nonce, and the associated data before any text. A null output pointer is what
  // marks the input as associated data.
  if (init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) != 1 ||
      init(context.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) != 1 ||
      (!associated_data.empty() && update(context.get(), nullptr, &length, Bytes(associated_data),
                                          static_cast<int>(associated_data.size())) != 1)) {
    return tl::unexpected(Failure("setup"));
  }
  return context;
}

}  // namespace

tl::expected<std::string, Error> SealAesGcm(std::string_view key, std::string_view plain,
                                            std::string_view associated_data) {
  // Checked before random bytes are drawn; the function called below checks again because it can
  // also be called directly.
  if (auto error = CheckKey(key)) return tl::unexpected(*error);
  auto nonce = RandomBytes(kGcmNonceSize);
  if (!nonce) return tl::unexpected(nonce.error());
  return SealAesGcmWithNonce(key, *nonce, plain, associated_data);
}

tl::expected<std::string, Error> SealAesGcmWithNonce(std::string_view key, std::string_view nonce,
                                                     std::string_view plain,
                                                     std::string_view associated_data) {
  if (auto error = CheckKey(key)) return tl::unexpected(*error);
  // Start passes the nonce without its length, so a shorter one would be read past its end.
  if (nonce.size() != kGcmNonceSize) {
    return tl::unexpected(
        Error{"AES-256-GCM needs a 12-byte nonce, got " + std::to_string(nonce.size()) + " bytes"});
  }
  if (!FitsInt(plain, associated_data)) return tl::unexpected(Error{"AES-256-GCM input too large"});
  auto context = Start(true, key, nonce, associated_data);
  if (!context) return tl::unexpected(context.error());

  std::string sealed(nonce);
  // Sized once for all three parts, before a pointer into the string is taken, as resizing may
  // move it. Five bytes of text give 12 + 5 + 16 = 33.
  sealed.resize(kGcmNonceSize + plain.size() + kGcmTagSize);
  unsigned char* out = Bytes(sealed) + kGcmNonceSize;
  int length = 0;
  int final_length = 0;
  // The tag exists only after the final step. GCM adds no padding, so the tag goes directly behind
  // as many bytes as the plain text has.
  if ((!plain.empty() && EVP_EncryptUpdate(context->get(), out, &length, Bytes(plain),
                                           static_cast<int>(plain.size())) != 1) ||
      EVP_EncryptFinal_ex(context->get(), out + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, out + plain.size()) !=
          1) {
    return tl::unexpected(Failure("encryption"));
  }
  return sealed;
}

tl::expected<std::string, Error> OpenAesGcm(std::string_view key, std::string_view sealed,
                                            std::string_view associated_data) {
  if (auto error = CheckKey(key)) return tl::unexpected(*error);
  // Exactly 28 bytes pass and stand for an empty text. The check also keeps the subtraction below
  // from wrapping around.
  if (sealed.size() < kGcmNonceSize + kGcmTagSize) {
    return tl::unexpected(Error{"sealed data too short: " + std::to_string(sealed.size()) +
                                " bytes, at least " + std::to_string(kGcmNonceSize + kGcmTagSize) +
                                " needed"});
  }
  if (!FitsInt(sealed, associated_data))
    return tl::unexpected(Error{"AES-256-GCM input too large"});
  // For 33 sealed bytes the nonce is bytes 0 to 11, the ciphertext 12 to 16 and the tag 17 to 32.
  const std::string_view nonce = sealed.substr(0, kGcmNonceSize);
  const std::string_view cipher =
      sealed.substr(kGcmNonceSize, sealed.size() - kGcmNonceSize - kGcmTagSize);
  // Copied because the control call takes a pointer to non-const data.
  std::string tag(sealed.substr(sealed.size() - kGcmTagSize));
  auto context = Start(false, key, nonce, associated_data);
  if (!context) return tl::unexpected(context.error());

  std::string plain(cipher.size(), '\0');
  int length = 0;
  int final_length = 0;
  // The update writes plain text before anything is verified; the final step compares the tag,
  // which must be set by then. On failure the buffer is dropped, and the caller gets only the
  // error.
  if ((!cipher.empty() && EVP_DecryptUpdate(context->get(), Bytes(plain), &length, Bytes(cipher),
                                            static_cast<int>(cipher.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(context->get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context->get(), Bytes(plain) + length, &final_length) != 1) {
    return tl::unexpected(Error{"message authentication failed"});
  }
  return plain;
}

}  // namespace platform::crypto
