#include "platform/crypto/random.h"

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/crypto/allocation_failure.h"

namespace platform::crypto {

tl::expected<std::string, Error> RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // RAND_bytes takes an int count, so large requests are filled in pieces.
  std::size_t done = 0;
  while (done < count) {
    const std::size_t piece = std::min<std::size_t>(count - done, INT_MAX);
    // What OpenSSL queues from here on is this call's.
    ERR_clear_error();
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data() + done),
                   static_cast<int>(piece)) != 1) {
      internal::ThrowIfAllocationFailed();
      return tl::unexpected(Error{"the random source failed"});
    }
    done += piece;
  }
  return bytes;
}

}  // namespace platform::crypto
