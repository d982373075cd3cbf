/*
 * Matches on the reason code alone, so an allocation failure counts whichever non-system OpenSSL
 * library queued it.
 */
#include "platform/crypto/openssl_errors.h"

#include <openssl/err.h>

namespace platform::crypto {

bool IsAllocationFailure(unsigned long queued) {
  return ERR_GET_LIB(queued) != ERR_LIB_SYS &&
         ERR_GET_REASON(queued) == ERR_GET_REASON(ERR_R_MALLOC_FAILURE);
}

}  // namespace platform::crypto
