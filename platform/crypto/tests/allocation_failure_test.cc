#include "platform/crypto/allocation_failure.h"

#include <new>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace platform::crypto {
namespace {

// An allocation failure among OpenSSL's queued errors is the heap running out, whatever else
// is queued; other failures are the call's own. The queue is taken either way.
TEST(CryptoAllocationFailure, OnlyAnAllocationFailureThrows) {
  ERR_clear_error();
  ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
  ERR_raise(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
  EXPECT_THROW(internal::ThrowIfAllocationFailed(), std::bad_alloc);
  EXPECT_EQ(ERR_peek_error(), 0u);

  ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
  EXPECT_NO_THROW(internal::ThrowIfAllocationFailed());
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_NO_THROW(internal::ThrowIfAllocationFailed());
}

}  // namespace
}  // namespace platform::crypto
