// The process's one HTTP client, shared by every caller.
//
// Every exchange goes over TLS with the certificate authorities named by SSL_CERT_FILE (a bundle
// file) or SSL_CERT_DIR (hashed folders, separated by ':') when set, else the system's own;
// offers HTTP/2 and falls back to HTTP/1.1; takes its proxy from https_proxy / HTTPS_PROXY,
// http_proxy, all_proxy / ALL_PROXY and no_proxy / NO_PROXY; follows at most 10 redirects and
// only to http and https addresses; sends the path exactly as given (no "." or ".." folding);
// never asks for a 100 (Continue) answer; keeps no cookies. Connecting alone may take at most
// 30 s; the time-out of a whole exchange is each request's own.
//
// Threading: Client::Shared() and Send() may be called from any number of threads at once.
// Send() blocks its caller until the answer has been read whole or the exchange has failed.
#ifndef PLATFORM_HTTP_HTTP_H_
#define PLATFORM_HTTP_HTTP_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace platform::http {

struct Header {
  std::string name;
  std::string value;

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
  // Zero means no bound beyond the 30 s for connecting.
  std::chrono::milliseconds timeout{0};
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
  // a bad method, or a header name or value that could split or forge a header line.
  kInvalidRequest,
  // The time-out of the request ran out.
  kTimeout,
  // More than 10 redirects, or a redirect to a scheme other than http or https.
  kRedirect,
  // Anything else between us and the server: name lookup, connecting, proxy, TLS, a broken
  // answer. Callers that retry do so on this kind and on kTimeout.
  kTransport,
};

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

#endif  // PLATFORM_HTTP_HTTP_H_
