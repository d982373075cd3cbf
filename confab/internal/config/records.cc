#include "confab/internal/config/config.h"

namespace confab::internal::config {

void WriteJson(platform::json::Writer& writer, const AppMeta& meta) {
  writer.Member("active_open_id", meta.ActiveOpenId);
}

void ReadJson(platform::json::Decoder& decoder, AppMeta& meta) {
  decoder.Field("active_open_id", meta.ActiveOpenId);
}

void WriteJson(platform::json::Writer& writer, const AgentConfig& agent) {
  writer.MemberUnlessEmpty("agent", agent.Agent).MemberUnlessEmpty("model", agent.Model);
}

void ReadJson(platform::json::Decoder& decoder, AgentConfig& agent) {
  decoder.Field("agent", agent.Agent).Field("model", agent.Model);
}

void WriteJson(platform::json::Writer& writer, const UserConfig& user) {
  writer.MemberUnlessEmpty("sdk_id", user.SdkId)
      .MemberUnlessEmpty("open_id", user.OpenId)
      .MemberUnlessEmpty("access_token", user.AccessToken)
      .MemberUnlessEmpty("refresh_token", user.RefreshToken)
      .MemberUnlessEmpty("expires", user.Expires)
      .MemberUnlessEmpty("refresh_token_expires", user.RefreshTokenExpires);
}

void ReadJson(platform::json::Decoder& decoder, UserConfig& user) {
  decoder.Field("sdk_id", user.SdkId)
      .Field("open_id", user.OpenId)
      .Field("access_token", user.AccessToken)
      .Field("refresh_token", user.RefreshToken)
      .Field("expires", user.Expires)
      .Field("refresh_token_expires", user.RefreshTokenExpires);
}

tl::expected<void, Error> validateOpenId(const std::string& open_id) {
  if (open_id.empty()) return tl::unexpected(Error::New("OpenId cannot be empty"));
  for (const char c : open_id) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) {
      return tl::unexpected(Error::New(exception::Format(
          "invalid OpenId format (only letters, digits, underscores allowed): %q", open_id)));
    }
  }
  return {};
}

}  // namespace confab::internal::config
