// The client of the outside OCR service. A call is one HTTPS POST of a JSON body to
// "https://<endpoint>/v2/<project id>/ocr/<operation>", signed with the client's signer; the
// answer must have status 200 and is decoded into the operation's response record. The client
// keeps no state between calls and never retries. Every header it sends is signed or is the
// signature, and is marked a credential for the HTTP layer: a redirect to another host, port or
// scheme carries none of them.
//
// Every failure is one of seven texts, each with its cause after ": ": "marshal request body",
// "create request", "sign request", "send request", "API error (status %d): <body>" (no cause,
// the answer's body instead, cut at 4 KiB and in the one-line shown form of platform/text's
// ServiceText, so that no answer can steer the terminal or add lines of its own) and
// "unmarshal response". A send that this machine's own resources refused (descriptors, memory)
// says so: "send request: local resource error, please free system resources and retry: " and
// the exchange's reason. ("read response" never occurs here: the
// HTTP layer reads the whole answer as part of sending, so a broken answer is a send failure.)
//
// Connecting (name lookup, TCP, proxy, TLS) may take at most kConnectTimeout, and once connected
// a transfer in which no byte moves for kStallTimeout fails as "send request"; the exchange as a
// whole has no time-out, so a slow transfer goes on as long as bytes keep moving.
//
// Threading: a Client is an immutable value; calls on one client may run on several threads
// when its transport allows it (the shared HTTP client does).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "inkwell/core/error.h"
#include "inkwell/core/signer.h"
#include "inkwell/ocr/general_text.h"
#include "inkwell/ocr/smart_doc.h"
#include "platform/http/http.h"
#include "platform/json/decoder.h"
#include "platform/json/writer.h"

namespace inkwell::ocr {

// Carries one exchange to the service and back; tests put a recording stand-in here.
using Transport = std::function<tl::expected<platform::http::Response, platform::http::Error>(
    const platform::http::Request&)>;

// The process's shared HTTP client: proxies from the environment, its usual redirects, and no
// time-out on the exchange as a whole.
Transport SharedTransport();

inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr std::chrono::seconds kStallTimeout{30};

// The bounds a client puts on each exchange.
struct TransferBounds {
  std::chrono::seconds connect = kConnectTimeout;
  std::chrono::seconds stall = kStallTimeout;
};

struct Client {
  std::string endpoint;   // host name, optionally with ":port", no scheme
  std::string projectID;  // the project in the service's account
  core::Signer signer;
  Transport transport = SharedTransport();
  TransferBounds bounds{};

  tl::expected<GeneralTextResponse, core::Error> GeneralText(
      const GeneralTextRequest& request) const;
  tl::expected<SmartDocResponse, core::Error> SmartDoc(const SmartDocRequest& request) const;

  // Posts `request` to the operation path and fills `response` from the answer.
  template <class Request, class Response>
  tl::expected<void, core::Error> Do(std::string_view operation, const Request& request,
                                     Response& response) const;

 private:
  // Signs and sends the JSON body; gives the body of a 200 answer.
  tl::expected<std::string, core::Error> Post(std::string_view operation, std::string body) const;
};

// A client whose signer holds `ak` as Key, `sk` as Secret and `security_token`. Checks nothing.
Client NewClient(std::string endpoint, std::string project_id, std::string ak, std::string sk,
                 std::string security_token);

// Standard base64 with padding.
std::string EncodeBase64(std::string_view bytes);

template <class Request, class Response>
tl::expected<void, core::Error> Client::Do(std::string_view operation, const Request& request,
                                           Response& response) const {
  auto body = platform::json::Encode(
      request, {.layout = platform::json::Layout::kCompact, .escape_html = true});
  if (!body) return tl::unexpected(core::Wrap("marshal request body", {body.error().message}));
  auto answer = Post(operation, std::move(*body));
  if (!answer) return tl::unexpected(answer.error());
  if (auto decoded = platform::json::Decode(*answer, response); !decoded) {
    return tl::unexpected(core::Wrap("unmarshal response", {decoded.error().message}));
  }
  return {};
}

}  // namespace inkwell::ocr
