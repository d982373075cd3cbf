/*
 * Empties the thread's OpenSSL error queue completely before throwing, so an allocation failure is
 * found behind other errors and none are left over.
 */
#include "platform/crypto/allocation_failure.h"

#include <new>

#include <openssl/err.h>

#include "platform/crypto/openssl_errors.h"

namespace platform::crypto::internal {

void ThrowIfAllocationFailed() {
  bool failed = false;
  for (unsigned long queued = ERR_get_error(); queued != 0; queued = ERR_get_error()) {
    if (IsAllocationFailure(queued)) failed = true;
  }
  if (failed) throw std::bad_alloc();
}

}  // namespace platform::crypto::internal
