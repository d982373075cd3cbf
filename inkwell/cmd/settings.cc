#include "inkwell/cmd/settings.h"

#include <cstdlib>

namespace inkwell::cmd {
namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view(value);
}

}  // namespace

std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    if (!text.empty()) return std::string(text);
  }
  return {};
}

tl::expected<Config, core::Error> resolveConfig(const GlobalOptions& flags) {
  Config config{
      firstNonEmpty({flags.endpoint, Environment("INKWELL_ENDPOINT"), kDefaultEndpoint}),
      firstNonEmpty({flags.projectID, Environment("INKWELL_PROJECT_ID")}),
      firstNonEmpty({flags.ak, Environment("INKWELL_AK")}),
      firstNonEmpty({flags.sk, Environment("INKWELL_SK")}),
      firstNonEmpty({flags.securityToken, Environment("INKWELL_SECURITY_TOKEN")}),
  };
  if (config.projectID.empty()) {
    return tl::unexpected(core::Error{"project-id is required (set via -p or INKWELL_PROJECT_ID)"});
  }
  if (config.ak.empty()) {
    return tl::unexpected(core::Error{"ak is required (set via --ak or INKWELL_AK)"});
  }
  if (config.sk.empty()) {
    return tl::unexpected(core::Error{"sk is required (set via --sk or INKWELL_SK)"});
  }
  return config;
}

}  // namespace inkwell::cmd
