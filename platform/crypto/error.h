// Error value of the crypto layer: bad keys or nonces, failed authentication, malformed base64
// or hex, a failing random source. Plain value type; safe to copy across threads.
#pragma once

#include <string>

namespace platform::crypto {

struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace platform::crypto
