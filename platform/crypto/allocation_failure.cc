#include "platform/crypto/allocation_failure.h"

#include <new>

#include <openssl/err.h>

namespace platform::crypto::internal {

void ThrowIfAllocationFailed() {
  bool failed = false;
  for (unsigned long queued = ERR_get_error(); queued != 0; queued = ERR_get_error()) {
    if (ERR_GET_LIB(queued) != ERR_LIB_SYS &&
        ERR_GET_REASON(queued) == ERR_GET_REASON(ERR_R_MALLOC_FAILURE)) {
      failed = true;
    }
  }
  if (failed) throw std::bad_alloc();
}

}  // namespace platform::crypto::internal
