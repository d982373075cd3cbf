// The upload of the log archive: an upload address from the service, one PUT of the archive
// to it, and the report that the upload is complete.
#include <chrono>

#include "confab/cmd/tshoot/log.h"
#include "confab/cmd/tshoot/upload_address.h"
#include "confab/internal/cmdutil/apicmdctx/apicmdctx.h"
#include "confab/internal/proxy/rest-proxy/rest_proxy.h"
#include "confab/internal/utils/utils.h"
#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "platform/text/quote.h"

namespace confab::cmd::tshoot {
namespace {

namespace exception = internal::exception;
using internal::proxy::rest_proxy::RequestProxy;

// Put into the context that both service calls share; the PUT itself takes no context.
constexpr char kUploadApiCmd[] = "tshoot_log_upload";
// The PUT is not tied to the command's context; this alone bounds it.
constexpr std::chrono::seconds kUploadTimeout{300};

// Gives the unexpected side alone, so one helper serves methods with different success types.
template <class... Args>
tl::unexpected<Error> Fail(const exception::ConfabError& kind, std::string_view format,
                           const Args&... args) {
  return tl::unexpected<Error>(kind.With(format, args...));
}

// Deletes the archive when the upload ends, by whatever way.
class RemoveWhenDone {
 public:
  explicit RemoveWhenDone(std::string path) : path_(std::move(path)) {}
  // With a copy, two destructors would delete the same path, the first perhaps while the upload
  // still needs the file.
  RemoveWhenDone(const RemoveWhenDone&) = delete;
  RemoveWhenDone& operator=(const RemoveWhenDone&) = delete;
  // A failed deletion is ignored: a destructor has no way to return it, and the upload's outcome
  // stands.
  ~RemoveWhenDone() { (void)platform::fs::RemoveFile(path_); }

 private:
  std::string path_;
};

// The transport's reason without the method and address it starts with: the address is
// pre-signed and must not reach the log.
std::string ReasonOnly(const platform::http::Error& error, const platform::http::Request& sent) {
  // The message "PUT ADDRESS: timed out" gives "timed out". A message with another start might
  // hold the address elsewhere, so a fixed text replaces it.
  const std::string prefix = sent.method + " " + sent.url + ": ";
  if (error.message.starts_with(prefix)) return error.message.substr(prefix.size());
  return "the upload exchange failed";
}

}  // namespace

tl::expected<std::string, Error> LogOptions::uploadToServer(const internal::context::Context& ctx,
                                                            const std::string& path) const {
  // Declared before the first step that can fail, so each return below deletes the archive, and
  // only after the PUT has read it.
  RemoveWhenDone archive(path);
  const internal::context::Context upload_ctx =
      internal::cmdutil::apicmdctx::Inject(ctx, kUploadApiCmd);
  auto info = internal::utils::CalcFileInfo(path);
  if (!info) return Fail(exception::ErrInvalidArgs, "failed to calc file info: %v", info.error());
  // Content-MD5 takes the Base64 of the 16 raw digest bytes, not of the 32 hex digits, so the hex
  // text is decoded first. The same Base64 text goes into the token request and the PUT's header.
  auto md5 = platform::crypto::DecodeHex(info->md5);
  if (!md5) {
    return Fail(exception::ErrInvalidArgs, "failed to decode file md5: %v", md5.error().message);
  }
  const std::string md5_base64 = platform::crypto::EncodeBase64(*md5);
  // The token's fields tie the steps together: address and authorization value serve the PUT, the
  // log id serves the closing report.
  auto token = fetchUploadToken(upload_ctx, info->sha256, md5_base64, info->size);
  if (!token) return tl::unexpected(token.error());
  if (auto put = putFileToVOS(path, token->UploadURL, token->UploadAuth, md5_base64, info->size);
      !put) {
    return tl::unexpected(put.error());
  }
  // Sent only after the PUT has succeeded; if this report fails, the whole upload counts as failed
  // and no log id is given.
  if (auto done = notifyUploadComplete(upload_ctx, token->LogId); !done) {
    return tl::unexpected(done.error());
  }
  return token->LogId;
}

tl::expected<uploadTokenRsp, Error> LogOptions::fetchUploadToken(
    const internal::context::Context& ctx, const std::string& sha256, const std::string& md5_base64,
    std::uint64_t size) const {
  internal::core::thttp::Request request;
  request.ApiURI = "/v1/cli/tshoot/log/upload-token";
  request.QueryParams.Set("file_size", std::to_string(size));
  request.QueryParams.Set("file_hash", sha256);
  request.QueryParams.Set("file_md5", md5_base64);
  // Empty when no user configuration is loaded. The type is the text "2" in this query but the
  // number 2 in the body of the closing report.
  request.QueryParams.Set("operator_id", confab->UserConfig ? confab->UserConfig->OpenId : "");
  request.QueryParams.Set("operator_id_type", "2");
  auto rsp = RequestProxy(ctx, "GET", *confab, request);
  if (!rsp) return tl::unexpected(rsp.error());
  uploadTokenRsp token;
  if (auto decoded = platform::json::Decode(rsp->Data, token); !decoded) {
    return Fail(exception::ErrInvalidArgs, "failed to parse upload token response: %v",
                decoded.error().message);
  }
  return token;
}

tl::expected<void, Error> LogOptions::putFileToVOS(const std::string& path,
                                                   const std::string& upload_url,
                                                   const std::string& upload_auth,
                                                   const std::string& md5_base64,
                                                   std::uint64_t size) const {
  // The whole archive is the body, so a redirect that repeats the request sends it again.
  auto body = platform::fs::ReadFile(path);
  if (!body) {
    return Fail(exception::ErrInvalidArgs, "failed to open zip file: %v", body.error().message);
  }
  // One layer of encoding comes off first; WireAddress works on the decoded text and RequireHttps
  // on its result, so the test applies to the very address put into the request. No request with
  // the authorization value is built before that test passes.
  auto decoded = DecodeQueryComponent(upload_url);
  if (!decoded)
    return Fail(exception::ErrInvalidArgs, "failed to decode upload URL: %v", decoded.error());
  auto address = WireAddress(*decoded);
  if (!address) {
    return Fail(exception::ErrInvalidArgs, "failed to build VOS request: %v", address.error());
  }
  if (auto secure = RequireHttps(*address); !secure) {
    return Fail(exception::ErrInvalidArgs, "failed to build VOS request: %v", secure.error());
  }
  platform::http::Request request{
      .method = "PUT",
      .url = std::move(*address),
      .headers = {{"Authorization", upload_auth},
                  {"Content-Type", "application/zip"},
                  {"Connection", "close"},
                  {"Content-MD5", md5_base64}},
      .body = std::move(*body),
      .timeout = kUploadTimeout,
  };
  // The size given to the service came from an earlier read of the file; a different length now
  // ends the upload before the PUT is sent. The bytes were moved out of body above, so the test
  // uses request.body.
  if (request.body.size() != size) {
    return Fail(exception::ErrNetwork, "failed to upload zip file to VOS: %v",
                "the archive changed while it was read");
  }
  auto answer = platform::http::Client::Shared().Send(request);
  if (!answer) {
    return Fail(exception::ErrNetwork, "failed to upload zip file to VOS: %v",
                ReasonOnly(answer.error(), request));
  }
  // Only 200 and 204 count as success; another status, 201 included, fails with the answer's text
  // in the message.
  if (answer->status != 200 && answer->status != 204) {
    return Fail(exception::ErrUploadFailed, "VOS upload failed, status: %d, body: %s",
                answer->status, platform::text::ServiceText(answer->body));
  }
  return {};
}

tl::expected<void, Error> LogOptions::notifyUploadComplete(const internal::context::Context& ctx,
                                                           const std::string& log_id) const {
  internal::core::thttp::Request request;
  request.ApiURI = "/v1/cli/tshoot/log/upload-complete";
  request.Body = platform::json::Value(platform::json::Object{
      {"log_id", log_id},
      {"operator_id", confab->UserConfig ? confab->UserConfig->OpenId : ""},
      {"operator_id_type", 2},
  });
  // The answer's data is not read: a call that returns no error is enough.
  auto rsp = RequestProxy(ctx, "POST", *confab, request);
  if (!rsp) return tl::unexpected(rsp.error());
  return {};
}

}  // namespace confab::cmd::tshoot
