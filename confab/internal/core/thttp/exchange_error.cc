/*
 * Sorts failed exchanges by the transport's error kind, which the API client attaches as a detail,
 * and picks the error shown to the user.
 */
#include "confab/internal/core/thttp/thttp.h"

#include "platform/os/local_resource.h"

namespace confab::internal::core::thttp {
namespace {

// Null when the failure did not come from the transport, such as a cancelled context or a
// serializer error; both checks below then answer false.
const platform::http::ErrorKind* KindOf(const Error& failure) {
  return failure.FindDetail<platform::http::ErrorKind>();
}

}  // namespace

bool IsLocalResourceFailure(const Error& failure) {
  const auto* kind = KindOf(failure);
  return kind != nullptr && *kind == platform::http::ErrorKind::kLocalResource;
}

bool RetryCannotChange(const Error& failure) {
  const auto* kind = KindOf(failure);
  return kind != nullptr && platform::http::RetryCannotChange(*kind);
}

exception::ConfabError ExchangeError(const Error& failure) {
  if (!IsLocalResourceFailure(failure)) return exception::ErrNetwork;
  return exception::ErrNetwork.With("%s", platform::os::LocalResourceMessage(failure.Message()));
}

}  // namespace confab::internal::core::thttp
