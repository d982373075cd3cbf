#include "confab/internal/confab.h"

#include "confab/internal/core/core.h"
#include "confab/internal/core/serializable/serializable.h"
#include "confab/internal/log/log.h"
#include "platform/fs/fs.h"

namespace confab::internal {
namespace {

tl::expected<std::shared_ptr<const core::thttp::Client>, exception::Error> ServiceClient(
    const std::string& host) {
  return core::thttp::NewClient(
      host, {core::thttp::WithProtocol("https"),
             core::thttp::WithSerializer(core::serializable::SharedJSONSerializer()),
             core::thttp::WithClient(core::thttp::SharedTransport())});
}

}  // namespace

tl::expected<std::shared_ptr<Confab>, exception::Error> NewConfab() {
  auto app = std::make_shared<Confab>();
  app->TCtx = context::Context::Background().WithTraceId(log::GenerateTraceID());

  const std::string config_dir = config::GetConfigDir();
  if (auto made = platform::fs::MakeFolders(config_dir, 0700); !made) {
    return tl::unexpected(exception::ErrInitializeFailed.With(
        "initial config dir:%s failed, reason:%s", config_dir, made.error().message));
  }

  if (auto endpoints = core::CheckEndpoints(); !endpoints) {
    return tl::unexpected(endpoints.error());
  }
  auto rest = ServiceClient(core::GetOpenEndpoint());
  if (!rest) return tl::unexpected(rest.error());
  app->RestClient = *rest;
  auto gateway = ServiceClient(core::GetAuthEndpoint());
  if (!gateway) return tl::unexpected(gateway.error());
  app->CGIClient = *gateway;

  // A stored session that cannot be read does not end start-up: it is read again, and the
  // same failure met, by the commands that need it, while the ones that replace or clear it
  // (and those that need none) still run.
  if (auto user = config::GetUserConfig(); user) app->UserConfig = *user;

  app->EnvironmentAgent = common::AgentFromEnvironment();
  auto agent = config::GetAgentConfig();
  app->SystemInfo = common::GetSystemInfo(agent ? *agent : std::nullopt, app->EnvironmentAgent);
  return app;
}

}  // namespace confab::internal
