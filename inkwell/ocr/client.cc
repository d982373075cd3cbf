#include "inkwell/ocr/client.h"

#include <utility>

#include "platform/crypto/base64.h"
#include "platform/os/local_resource.h"
#include "platform/text/quote.h"

namespace inkwell::ocr {
namespace {

constexpr std::string_view kContentType = "application/json; charset=utf-8";

// The request as it goes on the wire: the signed URL with its canonical query and the headers
// in the order they were set. Each header is in the signed list or is the signature itself, and
// each ties the request to the account (the temporary security token most of all), so every one
// is marked a credential: a redirect to another origin takes none of them along.
platform::http::Request ToWire(const core::Request& signed_request, std::string body,
                               const TransferBounds& bounds) {
  platform::http::Request wire;
  wire.connect_timeout = bounds.connect;
  wire.stall_timeout = bounds.stall;
  wire.method = signed_request.method;
  wire.url = signed_request.url.String();
  for (const core::Headers::Field& field : signed_request.headers.fields()) {
    wire.headers.push_back({field.name, field.value, /*credential=*/true});
  }
  wire.body = std::move(body);
  return wire;
}

}  // namespace

Transport SharedTransport() {
  return [](const platform::http::Request& request) {
    return platform::http::Client::Shared().Send(request);
  };
}

Client NewClient(std::string endpoint, std::string project_id, std::string ak, std::string sk,
                 std::string security_token) {
  return Client{std::move(endpoint), std::move(project_id),
                core::Signer{std::move(ak), std::move(sk), std::move(security_token)}};
}

std::string EncodeBase64(std::string_view bytes) { return platform::crypto::EncodeBase64(bytes); }

tl::expected<GeneralTextResponse, core::Error> Client::GeneralText(
    const GeneralTextRequest& request) const {
  GeneralTextResponse response;
  if (auto done = Do("general-text", request, response); !done) {
    return tl::unexpected(done.error());
  }
  return response;
}

tl::expected<SmartDocResponse, core::Error> Client::SmartDoc(const SmartDocRequest& request) const {
  SmartDocResponse response;
  if (auto done = Do("smart-document-recognizer", request, response); !done) {
    return tl::unexpected(done.error());
  }
  return response;
}

tl::expected<std::string, core::Error> Client::Post(std::string_view operation,
                                                    std::string body) const {
  // The project id is one path segment however it is spelled: "/", "?", "#" or "%" in it are
  // escaped so they cannot change which operation is called.
  const std::string url =
      "https://" + endpoint + "/v2/" + core::escape(projectID) + "/ocr/" + std::string(operation);
  auto parsed = core::ParseUrl(url);
  if (!parsed) return tl::unexpected(core::Wrap("create request", parsed.error()));

  core::Request request;
  request.method = "POST";
  request.url = std::move(*parsed);
  request.body = [&body]() -> tl::expected<std::string, core::Error> { return body; };
  request.headers.Set("Content-Type", std::string(kContentType));
  request.headers.Set("X-Project-Id", projectID);
  if (auto signed_ = signer.Sign(request); !signed_) {
    return tl::unexpected(core::Wrap("sign request", signed_.error()));
  }

  auto answer = transport(ToWire(request, std::move(body), bounds));
  if (!answer) {
    // The user, not another run soon after, mends what this machine's own resources refused.
    const bool local = answer.error().kind == platform::http::ErrorKind::kLocalResource;
    return tl::unexpected(core::Wrap(
        "send request", {local ? platform::os::LocalResourceMessage(answer.error().message)
                               : answer.error().message}));
  }
  if (answer->status != 200) {
    return tl::unexpected(core::Error{"API error (status " + std::to_string(answer->status) +
                                          "): " + platform::text::ServiceText(answer->body),
                                      /*quotes_answer=*/true});
  }
  return std::move(answer->body);
}

}  // namespace inkwell::ocr
