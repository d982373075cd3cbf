
/*
 * Locates the configuration folder and reads, replaces and sweeps the small JSON files in it.
 * Paths are worked out afresh on each call, so no state is kept here between calls. Reads go
 * through ReadConfigFile and writes through ReplaceConfigFile, which makes the folder first; the
 * agent record below and the session code's "config.json" both rest on this pair. Failures of the
 * platform layer are turned into the program's own Error on the way out.
 */
#include "confab/internal/config/files.h"
#include "confab/internal/config/config.h"
#include "confab/internal/core/core.h"
#include "confab/internal/core/keychain/keychain.h"
#include "platform/fs/fs.h"

namespace confab::internal::config {

std::string GetConfigDir() {
  std::string configured = core::ReadSetting(core::kConfigDirSetting);
  // The setting is used as it stands: with "/tmp/c", GetConfigPath gives "/tmp/c/config.json".
  if (!configured.empty()) return configured;
  return core::keychain::HomeDirOrFallback() + "/.confab";
}

namespace {

constexpr std::string_view kMetaFile = "config.json";
constexpr std::string_view kAgentFile = "agent.json";

}  // namespace

std::string GetConfigPath() { return GetConfigDir() + "/" + std::string(kMetaFile); }
std::string GetAgentConfigPath() { return GetConfigDir() + "/" + std::string(kAgentFile); }
std::string GetTokenLockPath() { return GetConfigDir() + "/token.lock"; }

tl::expected<std::string, Error> ReadConfigFile(const std::string& path) {
  auto text = platform::fs::ReadCheckedFile(
      path, {.max_bytes = kMaxConfigFileBytes, .refuse_link = false, .owned = false});
  // The conversion has to keep a missing file recognisable: GetAgentConfig and the session code
  // take IsNotFound as "nothing stored", and other errors as failures.
  if (!text) return tl::unexpected(Error::FromLayer(text.error().error));
  return std::move(*text);
}

namespace {

tl::expected<void, Error> MakeConfigDir() {
  if (auto made = platform::fs::MakeFolders(GetConfigDir(), 0700); !made) {
    return tl::unexpected(
        Error::Wrap("failed to create config directory: ", Error::FromLayer(made.error())));
  }
  return {};
}

}  // namespace

tl::expected<void, Error> ReplaceConfigFile(const std::string& path, const std::string& json,
                                            std::string_view rename_prefix) {
  if (auto made = MakeConfigDir(); !made) return made;
  if (auto replaced = platform::fs::ReplaceFile(path, json, 0600); !replaced) {
    return tl::unexpected(core::keychain::ReplaceFailure(replaced.error(), rename_prefix));
  }
  return {};
}

tl::expected<void, Error> CheckConfigFileRoom(const std::string& path, std::size_t room,
                                              std::string_view rename_prefix) {
  // The same folder step, mode and failure mapping as ReplaceConfigFile; a change to one belongs
  // in the other, or the check stops foretelling the write.
  if (auto made = MakeConfigDir(); !made) return made;
  if (auto checked = platform::fs::CheckReplaceable(path, room, 0600); !checked) {
    return tl::unexpected(core::keychain::ReplaceFailure(checked.error(), rename_prefix));
  }
  return {};
}

tl::expected<void, Error> RemoveLeftConfigTemporaries(std::vector<std::string>& removed) {
  auto swept = platform::fs::RemoveLeftTemporaries(
      GetConfigDir(),
      [](const std::string& target) -> tl::expected<bool, platform::fs::Error> {
        // Compared with bare file names, not paths. A further file written through
        // ReplaceConfigFile needs its name here, or its left temporaries stay.
        return target == kMetaFile || target == kAgentFile;
      },
      removed);
  if (!swept) return tl::unexpected(Error::FromLayer(swept.error().error));
  return {};
}

tl::expected<std::optional<AgentConfig>, Error> GetAgentConfig() {
  auto text = ReadConfigFile(GetAgentConfigPath());
  if (!text) {
    if (text.error().IsNotFound()) return std::nullopt;
    return tl::unexpected(Error::Wrap("failed to read agent config: ", text.error()));
  }
  AgentConfig agent;
  // Unlike a missing file, text that does not decode is an error; NewConfab alone treats both as
  // no record.
  if (auto decoded = platform::json::Decode(*text, agent); !decoded) {
    return tl::unexpected(
        Error::Wrap("failed to parse agent config: ", Error::New(decoded.error().message)));
  }
  return agent;
}

tl::expected<void, Error> SaveAgentConfig(const std::optional<AgentConfig>& agent) {
  auto json = platform::json::Encode(agent.value_or(AgentConfig{}),
                                     {platform::json::Layout::kIndented, true});
  if (!json) {
    return tl::unexpected(
        Error::Wrap("failed to serialize agent config: ", Error::New(json.error().message)));
  }
  return ReplaceConfigFile(GetAgentConfigPath(), *json, "failed to save agent config: ");
}

}  // namespace confab::internal::config
