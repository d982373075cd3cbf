#include "platform/http/failure_kind.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

namespace platform::http {
namespace {

// What the client library reports when an allocation fails inside it or inside the TLS library,
// or when its name lookup thread cannot be made, is this machine's failure, which no retry
// changes; its other failures stay what they were.
TEST(HttpFailureKind, AllocationFailuresAreLocal) {
  const struct {
    CURLcode code;
    const char* reason;
    ErrorKind kind;
  } cases[] = {
      {CURLE_OUT_OF_MEMORY, "Out of memory", ErrorKind::kLocalResource},
      {CURLE_SSL_CONNECT_ERROR, "Insufficient randomness", ErrorKind::kLocalResource},
      {CURLE_SSL_CONNECT_ERROR,
       "SSL: couldn't create a context: error:0A0C0100:SSL routines::malloc failure",
       ErrorKind::kLocalResource},
      {CURLE_SSL_CONNECT_ERROR, "OpenSSL SSL_connect: error:0A0C0100:SSL routines::malloc failure",
       ErrorKind::kLocalResource},
      {CURLE_COULDNT_RESOLVE_HOST, "getaddrinfo() thread failed to start",
       ErrorKind::kLocalResource},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: ocr.example", ErrorKind::kTransport},
      {CURLE_SSL_CONNECT_ERROR, "OpenSSL SSL_connect: SSL_ERROR_SYSCALL", ErrorKind::kTransport},
      {CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 1", ErrorKind::kTransport},
      {CURLE_OPERATION_TIMEDOUT, "Operation timed out", ErrorKind::kTimeout},
      {CURLE_FILESIZE_EXCEEDED, "Maximum file size exceeded", ErrorKind::kTooLarge},
      {CURLE_URL_MALFORMAT, "URL rejected", ErrorKind::kInvalidRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(FailureKindOf(c.code, c.reason), c.kind);
  }
}

TEST(HttpFailureKind, NoRetryChangesTooLargeOrLocal) {
  for (ErrorKind kind : {ErrorKind::kInvalidRequest, ErrorKind::kTimeout, ErrorKind::kRedirect,
                         ErrorKind::kTransport}) {
    EXPECT_FALSE(RetryCannotChange(kind)) << static_cast<int>(kind);
  }
  EXPECT_TRUE(RetryCannotChange(ErrorKind::kTooLarge));
  EXPECT_TRUE(RetryCannotChange(ErrorKind::kLocalResource));
}

}  // namespace
}  // namespace platform::http
