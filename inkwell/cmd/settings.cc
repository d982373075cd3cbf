/*
 * Picks each setting from its possible sources and checks the result before a command may use it.
 * The picking is done for all five at once, and the checks then stop at the first problem, so a
 * user lacking two settings hears of one per run.
 */
#include "inkwell/cmd/settings.h"

#include "platform/http/url.h"
#include "platform/os/environment.h"
#include "platform/text/quote.h"

namespace inkwell::cmd {

// The result is an owned copy, so it stays valid once the texts behind the views are gone.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    if (!text.empty()) return std::string(text);
  }
  return {};
}

tl::expected<Config, core::Error> resolveConfig(const GlobalOptions& flags) {
  // The values follow the member order of Config; as all are strings, a swapped pair would still
  // compile.
  Config config{
      firstNonEmpty(
          {flags.endpoint, platform::os::Environment("INKWELL_ENDPOINT"), kDefaultEndpoint}),
      firstNonEmpty({flags.projectID, platform::os::Environment("INKWELL_PROJECT_ID")}),
      firstNonEmpty({flags.ak, platform::os::Environment("INKWELL_AK")}),
      firstNonEmpty({flags.sk, platform::os::Environment("INKWELL_SK")}),
      firstNonEmpty({flags.securityToken, platform::os::Environment("INKWELL_SECURITY_TOKEN")}),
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
  // The default fills an empty endpoint, so only its form is left to check.
  if (!platform::http::IsHostWithPort(config.endpoint)) {
    return tl::unexpected(core::Error{
        "invalid endpoint " + platform::text::QuoteText(config.endpoint) +
        ": expected a host with an optional port, without scheme, path or white space (set via "
        "-e or INKWELL_ENDPOINT)"});
  }
  return config;
}

}  // namespace inkwell::cmd
