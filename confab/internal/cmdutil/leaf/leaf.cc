/*
 * Builds one REST request for a leaf command, sends it and prints the answer, with helpers for
 * time flags and compact output. The setters of a Call fill the request and return the same Call
 * for chaining; a bad path value is only remembered there and reported by Send. Body members wait
 * as writer functions until Send turns them into JSON. The middleware has to run before the leaf's
 * own code, because Compact reads the field list it left in the command's context.
 */
#include "confab/internal/cmdutil/leaf/leaf.h"

#include "confab/internal/cmdutil/middleware/middleware.h"
#include "confab/internal/proxy/rest-proxy/rest_proxy.h"
#include "confab/internal/utils/utils.h"
#include "platform/text/white_space.h"

namespace confab::internal::cmdutil::leaf {
namespace {

// "." and ".." are the path segments that name the current and the parent folder.
bool IsDotSegment(std::string_view value) {
  // The trimmed text serves only this test, so " .. " is caught as well, while the caller's value
  // keeps its white space.
  value = platform::text::TrimWhiteSpace(value);
  return value == "." || value == "..";
}

}  // namespace

std::function<platform::cli::RunFunc(platform::cli::RunFunc)> Middleware(Confab& confab,
                                                                         const Wiring& wiring) {
  // The order matters: WithCompact looks up the name that WithApiCmd stores, and Chain makes the
  // first entry the outermost, so the name is there in time.
  std::vector<middleware::Middleware> chain{middleware::WithApiCmd(wiring.api)};
  if (wiring.compact) chain.push_back(middleware::WithCompact(confab));
  // The chain is captured by value because the returned function outlives this call. The compact
  // layer holds `confab` by reference, so `confab` must outlive the command.
  return [chain](platform::cli::RunFunc run) { return middleware::Chain(std::move(run), chain); };
}

tl::expected<std::int64_t, exception::ConfabError> ParseTimeFlag(std::string_view label,
                                                                 std::string_view text) {
  auto parsed = utils::ISO8601ToTimeStamp(text);
  if (!parsed) {
    return tl::unexpected(
        exception::ErrInvalidArgs.With("%s format error: %v", label, parsed.error().Message()));
  }
  return *parsed;
}

tl::expected<std::int64_t, exception::ConfabError> OptionalTimeFlag(std::string_view label,
                                                                    std::string_view text) {
  if (text.empty()) return 0;
  return ParseTimeFlag(label, text);
}

output::Option Compact(const platform::cli::Command& cmd) {
  return output::WithCompact(
      middleware::GetCompactFields(cmd).value_or(std::vector<std::string>{}));
}

Call::Call(Confab& confab, std::string method, std::string path)
    : confab_(confab), method_(std::move(method)) {
  request_.ApiURI = std::move(path);
}

Call& Call::Path(const std::string& name, const std::string& flag, const std::string& value) {
  // Only the first refusal is kept, so the message names the earliest bad flag. The value is still
  // stored below, but Send returns the refusal before it uses the request.
  if (!refusal_ && IsDotSegment(value)) {
    refusal_ = exception::ErrInvalidArgs.With("flag:--%s, invalid value: %q", flag, value);
  }
  request_.PathParams.Set(name, value);
  return *this;
}

Call& Call::Path(const std::string& name, const std::string& value) {
  // No dot segment check is made here, so a value taken from a flag belongs in the overload that
  // also takes the flag's name.
  request_.PathParams.Set(name, value);
  return *this;
}

Call& Call::Query(const std::string& key, std::string value) {
  request_.QueryParams.Set(key, std::move(value));
  return *this;
}

Call& Call::Query(const std::string& key, std::int64_t value) {
  return Query(key, std::to_string(value));
}

Call& Call::Member(const std::string& key, platform::json::Value value) {
  return MemberWriter(key, [value = std::move(value)](platform::json::Writer& writer) {
    writer.WriteValue(value);
  });
}

Call& Call::MemberWriter(const std::string& key, WriteMember write) {
  // The first member creates the body, so a call without members sends none instead of an empty
  // object. Setting a key again replaces its earlier writer.
  if (!body_) body_.emplace();
  (*body_)[key] = std::move(write);
  return *this;
}

Call& Call::QueryOperator() {
  return Query("operator_id", OpenId()).Query("operator_id_type", "2");
}
Call& Call::QueryUserid() { return Query("userid", OpenId()).Query("instanceid", "1"); }
Call& Call::BodyOperator() { return Member("operator_id", OpenId()).Member("operator_id_type", 2); }
Call& Call::BodyUserid() { return Member("userid", OpenId()).Member("instanceid", 1); }

const std::string& Call::OpenId() const {
  // The function returns a reference, so the empty text used when there is no user configuration
  // must outlive the call.
  static const std::string kNone;
  return confab_.UserConfig ? confab_.UserConfig->OpenId : kNone;
}

Status Call::Send(platform::cli::Command& cmd, const std::vector<output::Option>& print) {
  if (refusal_) return tl::unexpected<exception::Error>(*refusal_);
  if (body_) {
    // Written as the shared JSON serializer writes: compact, with <, > and & escaped.
    platform::json::Writer writer({platform::json::Layout::kCompact, true});
    writer.BeginObject();
    for (const auto& [key, write] : *body_) {
      writer.Key(key);
      write(writer);
    }
    writer.EndObject();
    auto body = std::move(writer).Finish();
    // A body that can't be written ends the call here, before the proxy is asked to send anything.
    if (!body) return tl::unexpected(exception::Error::New(body.error().message));
    request_.Body = std::move(*body);
  }
  auto rsp = proxy::rest_proxy::RequestProxy(CommandContext(cmd), method_, confab_, request_);
  if (!rsp) return tl::unexpected(rsp.error());
  output::FormatPrint(cmd, rsp->TraceId, rsp->Message, rsp->Data, print);
  return {};
}

}  // namespace confab::internal::cmdutil::leaf
