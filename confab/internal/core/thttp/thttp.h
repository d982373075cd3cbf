// The thin HTTP layer under every call to the meeting service: the API client (one per host),
// the request and response records, the request address built from a path template, and the
// authenticators that put headers on an outgoing request.
//
// Any HTTP status is a successful exchange here; the request proxies above judge statuses and
// bodies. Errors carry plain texts and no code; a failure of the exchange itself carries the
// transport's platform::http::ErrorKind as its detail, so a caller can tell an answer over the
// size bound or a failure of this machine's own resources (which no retry soon changes) from a
// failure worth retrying.
//
// The headers that identify the session or the installation (the token headers, the open id,
// "Confab-Unique-ID" with the open id and the machine id, any authorization) go to the
// request's own origin only: a redirect to another origin carries none of them.
//
// Threading: a Client holds no mutable state after NewClient and may be shared; the default
// transport is the process's one shared HTTP client. Request options change the Request they
// are given, so one Request serves one exchange at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/context/context.h"
#include "confab/internal/core/serializable/serializable.h"
#include "confab/internal/exception/exception.h"
#include "platform/http/http.h"
#include "platform/json/value.h"

namespace confab::internal::core::thttp {

using exception::Error;

// Header names in canonical form ("content-type" becomes "Content-Type"), each with its values.
class HeaderMap {
 public:
  // Replaces the values of `name` by `value`.
  void Set(const std::string& name, std::string value);
  void SetValues(const std::string& name, std::vector<std::string> values);
  // Appends `value` to the values of `name`.
  void Add(const std::string& name, std::string value);
  // The first value of `name`, or empty text.
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;
  const std::map<std::string, std::vector<std::string>>& entries() const { return entries_; }

  // The first letter and each letter after a hyphen in upper case, the others in lower case.
  static std::string Canonical(std::string_view name);

 private:
  std::map<std::string, std::vector<std::string>> entries_;
};

class PathParams {
 public:
  void Set(const std::string& name, std::string value) { values_[name] = std::move(value); }
  std::string Get(const std::string& name) const;
  const std::map<std::string, std::string>& entries() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

class QueryParams {
 public:
  void Set(const std::string& key, std::string value) { values_[key] = {std::move(value)}; }
  void Add(const std::string& key, std::string value) { values_[key].push_back(std::move(value)); }
  std::string Get(const std::string& key) const;
  // Form encoding: keys in byte order, "key=value" pairs query-escaped (a space as "+"), the
  // values of one key in their stored order, joined by "&".
  std::string Encode() const;

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

// The request about to be sent, as authenticators see it.
struct OutgoingRequest {
  std::string method;
  std::string url;
  HeaderMap header;
  std::string body;
};

class Authentication {
 public:
  virtual ~Authentication() = default;
  // Adds this authenticator's headers; an error stops the exchange before anything is sent.
  virtual tl::expected<void, Error> AuthHeader(OutgoingRequest& request) const = 0;
};

// Sets "Content-Type: application/json; charset=utf-8" unless the request has a content type.
class JsonAuthenticator : public Authentication {
 public:
  tl::expected<void, Error> AuthHeader(OutgoingRequest& request) const override;
};

// The JSON content type as above, then the headers "AccessToken", "OpenId", "X-VL-Nonce",
// "X-VL-Action" and "X-VL-Region" (when not empty) and "X-VL-Timestamp".
class OAuth2Authenticator : public Authentication {
 public:
  // 0: a nonce is made from the current unix milliseconds followed by six random digits.
  std::uint64_t Nonce = 0;
  // Empty: the current unix seconds.
  std::string Timestamp;
  std::string Action;
  std::string Region;
  std::string AccessToken;
  std::string OpenId;

  tl::expected<void, Error> AuthHeader(OutgoingRequest& request) const override;
};

// No body, bytes sent unchanged, or a value that the serializer turns into bytes.
using Body = std::variant<std::monostate, std::string, platform::json::Value>;

struct Request {
  // A path template such as "/v1/meetings/{meeting_id}/invitees"; one that begins with "http"
  // is a whole address.
  std::string ApiURI;
  thttp::Body Body;
  thttp::PathParams PathParams;
  thttp::QueryParams QueryParams;
  // Filled only through WithRequestHeader.
  std::optional<HeaderMap> header;
  // Replaces the client's serializer for this call when set.
  const serializable::Serializable* serializer = nullptr;
  // Run in order on the outgoing request; filled only through WithRequestAuthenticator.
  std::vector<std::shared_ptr<const Authentication>> authenticators;

  // The call's address: `base` in front of the template (unless it is a whole address), each
  // "{name}" replaced by its value escaped as one path segment (so "/" becomes "%2F"),
  // placeholders without a value left as they are, then "?" and the encoded query when there is
  // one.
  tl::expected<std::string, Error> GenerateURL(const std::string& base) const;
};

struct Response {
  int StatusCode = 0;
  HeaderMap Header;
  std::string RawBody;
  // The serializer the call used; kept for the caller.
  const serializable::Serializable* serializer = nullptr;
};

using RequestOptionFunc = std::function<void(Request&)>;

// Sets each name of `header` on the request's extra headers, replacing what the name held.
RequestOptionFunc WithRequestHeader(const HeaderMap& header);
RequestOptionFunc WithRequestAuthenticator(std::shared_ptr<const Authentication> authenticator);

// Sends one request and reads the whole answer.
using Transport = std::function<tl::expected<platform::http::Response, platform::http::Error>(
    const platform::http::Request&)>;

// Sends through the process's shared HTTP client, with a time-out of 3 s for the whole exchange.
Transport SharedTransport();

class Client {
 public:
  virtual ~Client() = default;
  using Options = std::vector<RequestOptionFunc>;
  virtual tl::expected<Response, Error> Get(const context::Context& ctx, Request* request,
                                            const Options& options = {}) const = 0;
  virtual tl::expected<Response, Error> Put(const context::Context& ctx, Request* request,
                                            const Options& options = {}) const = 0;
  virtual tl::expected<Response, Error> Post(const context::Context& ctx, Request* request,
                                             const Options& options = {}) const = 0;
  virtual tl::expected<Response, Error> Delete(const context::Context& ctx, Request* request,
                                               const Options& options = {}) const = 0;
};

// The settings that client options change.
struct ClientSettings {
  Transport clt;
  std::string host;
  std::string protocol = "https";
  const serializable::Serializable* serializer = nullptr;
};

using ClientOption = std::function<void(ClientSettings&)>;

ClientOption WithProtocol(std::string protocol);
ClientOption WithSerializer(const serializable::Serializable& serializer);
ClientOption WithClient(Transport transport);

// A client for `host` (name and optional port, no scheme): the shared transport, "https", no
// serializer, then the options in order. Fails with "http client's host can't be empty" or
// "http client's protocol or host is illegal".
tl::expected<std::shared_ptr<const Client>, Error> NewClient(
    const std::string& host, const std::vector<ClientOption>& options = {});

// True for an exchange that failed for want of this machine's own resources.
bool IsLocalResourceFailure(const Error& failure);

// True for an exchange that failed in a way no retry soon after can change (an answer over the
// size bound, this machine's own resources): platform::http::RetryCannotChange of its kind.
bool RetryCannotChange(const Error& failure);

// The error a request proxy gives for an exchange that failed: 2000 "network error, please retry
// later"; or, for a failure of this machine's own resources, 2000 whose message is "local
// resource error, please free system resources and retry: " and the exchange's own text, since
// the user, not a moment's wait, mends it.
exception::ConfabError ExchangeError(const Error& failure);

}  // namespace confab::internal::core::thttp
