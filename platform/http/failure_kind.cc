#include "platform/http/failure_kind.h"

#include <curl/curl.h>

namespace platform::http {
namespace {

// The client library words these failures of the TLS library so ("malloc failure" is the TLS
// library's own reason text, which the client library quotes), and a name lookup whose thread
// could not be made.
constexpr std::string_view kLocalResourceTexts[] = {
    "malloc failure",
    "couldn't create a context",
    "Insufficient randomness",
    "getaddrinfo() thread failed to start",
};

bool NamesALocalResource(std::string_view reason) {
  for (std::string_view text : kLocalResourceTexts) {
    if (reason.find(text) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

ErrorKind FailureKindOf(int code, std::string_view reason) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::kTimeout;
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::kTooLarge;
    case CURLE_URL_MALFORMAT:
      return ErrorKind::kInvalidRequest;
    case CURLE_OUT_OF_MEMORY:
      return ErrorKind::kLocalResource;
    default:
      return NamesALocalResource(reason) ? ErrorKind::kLocalResource : ErrorKind::kTransport;
  }
}

bool RetryCannotChange(ErrorKind kind) {
  return kind == ErrorKind::kTooLarge || kind == ErrorKind::kLocalResource;
}

}  // namespace platform::http
