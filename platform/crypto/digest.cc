/*
 * Computes SHA-1, SHA-256 and MD5 digests and HMAC-SHA-256 with OpenSSL, and converts bytes to and
 * from hex. The one-shot functions feed a Digest once and finish it; data in pieces goes through
 * repeated Update calls and then Finish, which also readies the object for the next message.
 * Digests are raw bytes unless a Hex variant encodes them. Failed OpenSSL calls throw
 * std::bad_alloc, while malformed hex comes back as an error.
 */
#include "platform/crypto/digest.h"

#include <new>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/text/ascii.h"

namespace platform::crypto {
namespace {

const EVP_MD* Algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::kSha1:
      return EVP_sha1();
    case DigestKind::kSha256:
      return EVP_sha256();
    case DigestKind::kMd5:
      return EVP_md5();
  }
  // Reached only by a value outside the enumerators; without it the function could end without
  // returning.
  return EVP_sha256();
}

// OpenSSL fails these calls only when it cannot allocate.
void Check(int ok) {
  if (ok != 1) throw std::bad_alloc();
}

std::string OneShot(DigestKind kind, std::string_view data) {
  Digest digest(kind);
  digest.Update(data);
  return digest.Finish();
}

}  // namespace

struct Digest::State {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  // Kept because Finish has to start the context again with the same algorithm. It points to an
  // object OpenSSL owns, so it is not freed.
  const EVP_MD* algorithm;
  std::unique_ptr<EVP_MD_CTX, Free> context;
};

Digest::Digest(DigestKind kind)
    : state_(std::make_unique<State>(State{Algorithm(kind), {EVP_MD_CTX_new(), {}}})) {
  if (!state_->context) throw std::bad_alloc();
  Check(EVP_DigestInit_ex(state_->context.get(), state_->algorithm, nullptr));
}

// Defaulted here, after State is defined, since unique_ptr cannot delete an incomplete type.
Digest::~Digest() = default;
// Leaves the source without a State, so it must be assigned to before Update or Finish is called
// on it again.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::Update(std::string_view data) {
  Check(EVP_DigestUpdate(state_->context.get(), data.data(), data.size()));
}

std::string Digest::Finish() {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Check(EVP_DigestFinal_ex(state_->context.get(), bytes, &length));
  // A finished context takes no more data until it is initialized again; this makes the next
  // Update begin a new message.
  Check(EVP_DigestInit_ex(state_->context.get(), state_->algorithm, nullptr));
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string Sha1(std::string_view data) { return OneShot(DigestKind::kSha1, data); }
std::string Sha256(std::string_view data) { return OneShot(DigestKind::kSha256, data); }
std::string Md5(std::string_view data) { return OneShot(DigestKind::kMd5, data); }

std::string Sha1Hex(std::string_view data) { return EncodeHex(Sha1(data)); }
std::string Sha256Hex(std::string_view data) { return EncodeHex(Sha256(data)); }
std::string Md5Hex(std::string_view data) { return EncodeHex(Md5(data)); }

std::string HmacSha256(std::string_view key, std::string_view data) {
  // A key longer than the hash block is replaced by its digest, as HMAC itself defines; doing it
  // here keeps every key length within the int that OpenSSL takes.
  constexpr std::size_t kBlockSize = 64;
  // Declared outside the branch because `key` may point into it until the HMAC call is done.
  std::string hashed_key;
  // A key of exactly 64 bytes is used as it is; one of 65 becomes its 32-byte digest.
  if (key.size() > kBlockSize) {
    hashed_key = Sha256(key);
    key = hashed_key;
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A null key pointer is refused by OpenSSL even with length 0, so the empty key needs one.
  static const unsigned char kEmpty = 0;
  const void* key_bytes = key.empty() ? &kEmpty : static_cast<const void*>(key.data());
  if (HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), bytes,
           &length) == nullptr) {
    throw std::bad_alloc();
  }
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string EncodeHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xAF would be negative and its shifted value no valid
    // index; as unsigned it gives "af".
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

tl::expected<std::string, Error> DecodeHex(std::string_view text) {
  if (text.size() % 2 != 0) {
    return tl::unexpected(Error{"invalid hex input: odd length " + std::to_string(text.size())});
  }
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = platform::text::HexDigitValue(text[i]);
    const int low = platform::text::HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      // Names the first bad digit of the pair: byte 0 for "gg", byte 1 for "1g".
      const std::size_t at = high < 0 ? i : i + 1;
      return tl::unexpected(Error{"invalid hex input at byte " + std::to_string(at)});
    }
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace platform::crypto
