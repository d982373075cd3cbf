/*
 * Puts content type, token and replay headers on an outgoing request just before it is sent. Both
 * authenticators leave a content type that is already there alone, while the OAuth2 one replaces
 * its own headers. On an error, headers set so far stay on the request, which the API client then
 * drops unsent.
 */
#include <chrono>
#include <mutex>
#include <random>

#include "confab/internal/core/thttp/thttp.h"
#include "platform/time/time.h"

namespace confab::internal::core::thttp {
namespace {

constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

void SetJsonContentType(OutgoingRequest& request) {
  if (!request.header.Has("Content-Type"))
    request.header.Set("Content-Type", std::string(kJsonContentType));
}

// A pseudo-random number below 1,000,000 from one process-wide source.
std::uint64_t SixRandomDigits() {
  static std::mutex mutex;
  static std::mt19937_64 source{std::random_device{}()};
  std::scoped_lock lock(mutex);
  // Both bounds are inclusive, so the number never carries into the milliseconds of the nonce.
  return std::uniform_int_distribution<std::uint64_t>(0, 999'999)(source);
}

}  // namespace

tl::expected<void, Error> JsonAuthenticator::AuthHeader(OutgoingRequest& request) const {
  SetJsonContentType(request);
  return {};
}

tl::expected<void, Error> OAuth2Authenticator::AuthHeader(OutgoingRequest& request) const {
  SetJsonContentType(request);
  if (AccessToken.empty()) {
    return tl::unexpected(Error::New("OAuth2 authenticator AccessToken can't be empty"));
  }
  request.header.Set("AccessToken", AccessToken);
  if (OpenId.empty())
    return tl::unexpected(Error::New("OAuth2 authenticator OpenId can't be empty"));
  request.header.Set("OpenId", OpenId);
  // Kept in a local, so an authenticator used again with Nonce 0 makes a new nonce for each call.
  std::uint64_t nonce = Nonce;
  if (nonce == 0) {
    // At 1700000000123 ms with the random number 42, the nonce is 1700000000123000042; the zeros
    // are kept and the sum fits 64 bits.
    nonce =
        static_cast<std::uint64_t>(platform::time::UnixMilliseconds(platform::time::SystemNow())) *
            1'000'000 +
        SixRandomDigits();
  }
  request.header.Set("X-VL-Nonce", std::to_string(nonce));
  if (!Action.empty()) request.header.Set("X-VL-Action", Action);
  if (!Region.empty()) request.header.Set("X-VL-Region", Region);
  request.header.Set("X-VL-Timestamp",
                     Timestamp.empty()
                         ? std::to_string(platform::time::UnixSeconds(platform::time::SystemNow()))
                         : Timestamp);
  return {};
}

}  // namespace confab::internal::core::thttp
