// The process's one HTTP client, shared by every caller.
//
// Every exchange goes over TLS with the certificate authorities named by SSL_CERT_FILE (a bundle
// file) or SSL_CERT_DIR (hashed folders, separated by ':') when set, else the system's own;
// offers HTTP/2 and falls back to HTTP/1.1; takes its proxy from https_proxy / HTTPS_PROXY,
// http_proxy, all_proxy / ALL_PROXY and no_proxy / NO_PROXY; sends the path exactly as given
// (no "." or ".." folding); never asks for a 100 (Continue) answer; keeps no cookies.
// The time-outs (connecting, the whole exchange, a stalled transfer) are each request's own, and
// so is the largest answer body it takes (64 MiB unless set).
//
// Only whole answers are answers: one that ends inside its header block, has a shorter body than
// its Content-Length or chunking announces, or has neither and ends with a TCP close that the
// TLS closing alert (close_notify) did not precede (a cut cannot be told from its end) fails as
// kTransport. An allocation that fails on the way is a kLocalResource failure; only when not even
// its message can be made does Send() throw std::bad_alloc.
//
// Redirects (301, 302, 303, 307, 308) are followed, at most 10, only to http and https
// addresses and never from https to http. A 303, and a 301 or 302 answering a POST, go on as
// GET without the body; the others repeat the method and the body. A request with a body (not
// empty) follows redirects within its own origin (scheme, host and port) only: a redirect to
// another origin is not followed, and that redirect answer is the result, whatever its status.
// Once a redirect leads to another origin than the request's address, no credential header
// goes out any more: neither the headers the caller marks as credentials nor Authorization,
// Proxy-Authorization and Cookie.
//
// Threading: Client::Shared() and Send() may be called from any number of threads at once.
// Send() blocks its caller until the answer has been read whole or the exchange has failed.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace platform::http {

struct Header {
  std::string name;
  std::string value;
  // A secret that only the request's own origin may see: left out after a redirect elsewhere.
  bool credential = false;

  friend bool operator==(const Header&, const Header&) = default;
};

struct Request {
  // A token such as "GET", "POST", "PUT" or "DELETE".
  std::string method = "GET";
  // An absolute http or https address.
  std::string url{};
  // Sent in this order, between the headers the exchange itself needs: Host and "Accept: */*"
  // (unless given here) before them, Content-Length after when a body goes out. A name given
  // twice is sent twice; an empty value is sent as an empty value. No Content-Type is added.
  std::vector<Header> headers{};
  // Sent with a Content-Length when not empty, or when the method is POST or PUT.
  std::string body{};
  // Bounds the whole exchange: connecting, every redirect and reading the whole answer.
  // Zero means no bound beyond connect_timeout and stall_timeout.
  std::chrono::milliseconds timeout{0};
  // Bounds each connection's setup (name lookup, TCP, proxy, TLS handshake); must be positive.
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  // Once connected, a transfer in which no byte moves either way for this long fails with
  // kTimeout ("transfer stalled: no byte moved for <n> s"); a transfer that keeps moving, however
  // slowly, is not cut. Every byte on the connection counts: the request's and the answer's
  // status line, headers and framing as well as their bodies. Zero means no such bound.
  std::chrono::seconds stall_timeout{0};
  // An answer whose body would be longer fails with kTooLarge instead of being held.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;

  static constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} << 20;
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30'000};
};

struct Response {
  int status = 0;
  // The headers of the final answer (not of the redirects before it), in the order received.
  std::vector<Header> headers{};
  std::string body;

  // The first value of the header with this name, compared without regard to case; empty when
  // the answer has no such header.
  std::string HeaderValue(std::string_view name) const;
};

enum class ErrorKind {
  // Refused before anything was sent: a malformed address, a scheme other than http or https,
  // a bad method, a header name or value that could split or forge a header line, or a
  // negative time-out (or a connect time-out of zero).
  kInvalidRequest,
  // A time-out of the request ran out.
  kTimeout,
  // More than 10 redirects, a redirect to a scheme other than http or https, or one from
  // https to http.
  kRedirect,
  // The answer's body is longer than the request's max_body_bytes.
  kTooLarge,
  // Anything else between us and the server: name lookup, connecting, proxy, TLS, a broken or
  // cut answer. Callers that retry do so on this kind and on kTimeout.
  kTransport,
  // This machine could not make a socket, or open a file of trusted certificates, for the
  // exchange for want of its own resources: no descriptor left for the process (EMFILE) or the
  // system (ENFILE), no buffer space (ENOBUFS) or memory (ENOMEM); or memory ran out inside the
  // exchange: an allocation of the HTTP library or of the TLS library under it failed, or the
  // answer could not be held; or the thread of a name lookup could not be made. The message ends
  // with the system's or the library's text.
  kLocalResource,
};

// True for the kinds that another attempt soon after would meet again, so that no retry can
// change them: an answer over the size bound comes back as large, and this machine's own
// resources are not freed by waiting a moment (kTooLarge, kLocalResource).
bool RetryCannotChange(ErrorKind kind);

struct Error {
  ErrorKind kind;
  // Names the method and address, then what went wrong.
  std::string message;
};

class Client {
 public:
  // The process-wide instance, made on first use.
  static Client& Shared();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Any HTTP status is a successful exchange here; judging it is the caller's business.
  tl::expected<Response, Error> Send(const Request& request);

 private:
  class Impl;
  Client();
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
