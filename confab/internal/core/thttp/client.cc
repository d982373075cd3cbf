/*
 * Builds API clients and carries out their exchanges. NewClient gathers the settings, lets the
 * options change them, and checks the result before a client exists. Every verb then goes through
 * doRequest, which applies the request options, makes the body and the address, lets the
 * authenticators add headers, and hands the finished request to the transport. The order matters:
 * authenticators see the complete request, and nothing is sent once an earlier step has failed.
 */
#include "confab/internal/core/thttp/thttp.h"

#include <algorithm>
#include <chrono>

#include "platform/http/url.h"

namespace confab::internal::core::thttp {
namespace {

using exception::Format;

constexpr std::chrono::milliseconds kExchangeTimeout{3000};

// A scheme by the URL rule; a host without white space, control characters or the characters
// that end an authority. The host's port and brackets are judged when a request is made.
bool IsLegalBase(const std::string& protocol, const std::string& host) {
  if (!platform::http::ParseScheme(protocol)) return false;
  for (const char ch : host) {
    // Where char is signed, bytes above 0x7F are negative and would pass for control characters
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == 0x7F || ch == '/' || ch == '?' || ch == '#' || ch == '@' || ch == '\\') {
      return false;
    }
  }
  return true;
}

// The session's token headers, the identity of the user and the installation, and any
// authorization go to the request's own origin only.
bool IsCredential(const std::string& canonical_name) {
  // Header names arrive in canonical form, where "Confab-Unique-ID" reads "Confab-Unique-Id", so
  // the literals must go through the same conversion to match.
  return canonical_name == HeaderMap::Canonical("AccessToken") ||
         canonical_name == HeaderMap::Canonical("OpenId") ||
         canonical_name == HeaderMap::Canonical("Confab-Unique-ID") ||
         canonical_name == HeaderMap::Canonical("Authorization");
}

// The 3 s of one exchange, or less when the context ends sooner.
std::chrono::milliseconds ExchangeTimeout(const context::Context& ctx) {
  const auto deadline = ctx.Deadline();
  if (!deadline) return kExchangeTimeout;
  // Rounded up, so 0.4 ms left counts as 1 ms and not as 0.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  // With 10 s left the result is 3000 ms, with 250 ms left it is 250 ms, and a deadline already
  // past gives 1 ms, never zero or a negative time.
  return std::clamp(left, std::chrono::milliseconds(1), kExchangeTimeout);
}

class ApiClient : public Client {
 public:
  explicit ApiClient(ClientSettings settings) : settings_(std::move(settings)) {}

  tl::expected<Response, Error> Get(const context::Context& ctx, Request* request,
                                    const Options& options) const override {
    return doRequest(ctx, "GET", request, options);
  }
  tl::expected<Response, Error> Put(const context::Context& ctx, Request* request,
                                    const Options& options) const override {
    return doRequest(ctx, "PUT", request, options);
  }
  tl::expected<Response, Error> Post(const context::Context& ctx, Request* request,
                                     const Options& options) const override {
    return doRequest(ctx, "POST", request, options);
  }
  tl::expected<Response, Error> Delete(const context::Context& ctx, Request* request,
                                       const Options& options) const override {
    return doRequest(ctx, "DELETE", request, options);
  }

 private:
  tl::expected<Response, Error> doRequest(const context::Context& ctx, const std::string& method,
                                          Request* request, const Options& options) const {
    if (request == nullptr) {
      return tl::unexpected(Error::New("http client do request error, 'req' is nil"));
    }
    // Options change the caller's own Request and the changes stay. Passing the same authenticator
    // option with that Request again would run the authenticator twice.
    for (const RequestOptionFunc& option : options) option(*request);
    // Chosen after the options have run, so a serializer set by an option counts. It may still be
    // null, which matters only for a JSON body.
    const serializable::Serializable* serializer =
        request->serializer != nullptr ? request->serializer : settings_.serializer;

    OutgoingRequest outgoing;
    outgoing.method = method;
    // The bytes are copied, so the Request keeps its body. A Request without a body matches
    // neither branch and sends an empty one.
    if (const auto* bytes = std::get_if<std::string>(&request->Body)) {
      outgoing.body = *bytes;
    } else if (const auto* value = std::get_if<platform::json::Value>(&request->Body)) {
      if (serializer == nullptr) {
        return tl::unexpected(Error::New("http client request body needs a serializer"));
      }
      auto serialized = serializer->Serialize(*value);
      if (!serialized) return tl::unexpected(serialized.error());
      outgoing.body = std::move(*serialized);
    }
    auto url = request->GenerateURL(Format("%s://%s", settings_.protocol, settings_.host));
    if (!url) return tl::unexpected(url.error());
    outgoing.url = std::move(*url);
    // The request's headers go in before the authenticators run: a content type given here
    // survives, while a token header given here is replaced by OAuth2Authenticator.
    if (request->header) {
      for (const auto& [name, values] : request->header->entries()) {
        outgoing.header.SetValues(name, values);
      }
    }
    for (const auto& authenticator : request->authenticators) {
      if (auto added = authenticator->AuthHeader(outgoing); !added) {
        return tl::unexpected(added.error());
      }
    }
    // The last look at the context before sending; from here on it limits the exchange only
    // through the time-out computed below.
    if (auto cancelled = ctx.Err()) return tl::unexpected(*cancelled);

    platform::http::Request exchange{
        method, outgoing.url, {}, std::move(outgoing.body), ExchangeTimeout(ctx)};
    for (const auto& [name, values] : outgoing.header.entries()) {
      // A header with several values becomes several entries, each with the same credential mark.
      for (const std::string& value : values) {
        exchange.headers.push_back({name, value, IsCredential(name)});
      }
    }
    auto answer = settings_.clt(exchange);
    if (!answer) {
      // The kind travels as a detail, which IsLocalResourceFailure and RetryCannotChange later
      // look up.
      return tl::unexpected(Error::WithDetail(answer.error().message, answer.error().kind));
    }
    Response response;
    response.StatusCode = answer->status;
    // Add and not Set, so a header that the answer repeats keeps each of its values.
    for (auto& header : answer->headers) response.Header.Add(header.name, std::move(header.value));
    response.RawBody = std::move(answer->body);
    response.serializer = serializer;
    return response;
  }

  const ClientSettings settings_;
};

}  // namespace

Transport SharedTransport() {
  return [](const platform::http::Request& request) {
    return platform::http::Client::Shared().Send(request);
  };
}

ClientOption WithProtocol(std::string protocol) {
  return
      [protocol = std::move(protocol)](ClientSettings& settings) { settings.protocol = protocol; };
}

ClientOption WithSerializer(const serializable::Serializable& serializer) {
  // Only the address is kept, so the serializer must outlive the clients made with this option and
  // the responses that point to it.
  return [&serializer](ClientSettings& settings) { settings.serializer = &serializer; };
}

ClientOption WithClient(Transport transport) {
  return [transport = std::move(transport)](ClientSettings& settings) { settings.clt = transport; };
}

tl::expected<std::shared_ptr<const Client>, Error> NewClient(
    const std::string& host, const std::vector<ClientOption>& options) {
  ClientSettings settings;
  settings.clt = SharedTransport();
  settings.host = host;
  // Options run after the defaults and the host are in place and before the checks, so whatever
  // they set is checked too.
  for (const ClientOption& option : options) option(settings);
  if (settings.host.empty()) return tl::unexpected(Error::New("http client's host can't be empty"));
  if (!IsLegalBase(settings.protocol, settings.host)) {
    return tl::unexpected(Error::New("http client's protocol or host is illegal"));
  }
  // WithClient may have been given an empty function, and calling one would throw.
  if (!settings.clt) settings.clt = SharedTransport();
  return std::make_shared<const ApiClient>(std::move(settings));
}

}  // namespace confab::internal::core::thttp
