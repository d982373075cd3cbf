// Message digests (SHA-1, SHA-256, MD5), HMAC-SHA256 and lower-case hex text.
//
// Digests and MACs are returned as raw bytes in a std::string; the ...Hex forms give the same
// bytes as lower-case hexadecimal (two digits per byte). They cannot fail on any input; only an
// exhausted heap ends them, with std::bad_alloc.
//
// Threading: the free functions are thread-safe; one Digest is used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/crypto/error.h"

namespace platform::crypto {

enum class DigestKind { kSha1, kSha256, kMd5 };

// A digest fed in pieces, for input read in chunks (a file hashed while it is read).
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;

  void Update(std::string_view data);
  // The digest of everything fed so far; the Digest then starts over empty.
  std::string Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string Sha1(std::string_view data);
std::string Sha256(std::string_view data);
std::string Md5(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);

std::string Sha1Hex(std::string_view data);
std::string Sha256Hex(std::string_view data);
std::string Md5Hex(std::string_view data);

std::string EncodeHex(std::string_view bytes);
// Accepts upper- and lower-case digits; an odd length or another character is an error.
tl::expected<std::string, Error> DecodeHex(std::string_view text);

}  // namespace platform::crypto
