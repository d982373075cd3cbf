#include <mutex>

#include "confab/internal/config/config.h"
#include "confab/internal/config/files.h"
#include "confab/internal/core/keychain/keychain.h"
#include "platform/fs/fs.h"

namespace confab::internal::config {
namespace {

using exception::ErrGetUserConfig;
using exception::ErrInitializeFailed;
using exception::ErrInvalidArgs;
using exception::ErrLogoutFailed;
using exception::ErrParseUserConfig;

constexpr std::string_view kService = "confab";

// The session of this process, or none.
std::shared_ptr<UserConfig> cached_session;

core::keychain::KeychainAccess& getKeychain() {
  static std::mutex mutex;
  static std::unique_ptr<core::keychain::KeychainAccess> keychain;
  std::scoped_lock lock(mutex);
  if (!keychain) keychain = core::keychain::New();
  return *keychain;
}

tl::expected<AppMeta, Error> loadMeta() {
  auto text = ReadConfigFile(GetConfigPath());
  if (!text) return tl::unexpected(text.error());
  AppMeta meta;
  if (auto decoded = platform::json::Decode(*text, meta); !decoded) {
    return tl::unexpected(
        Error::Wrap("failed to parse app metadata: ", Error::New(decoded.error().message)));
  }
  return meta;
}

tl::expected<void, Error> saveMeta(const AppMeta& meta) {
  auto json = platform::json::Encode(meta, {platform::json::Layout::kIndented, true});
  if (!json) {
    return tl::unexpected(
        Error::Wrap("failed to serialize app metadata: ", Error::New(json.error().message)));
  }
  return ReplaceConfigFile(GetConfigPath(), *json, "failed to save app metadata: ");
}

tl::expected<void, Error> clearMeta() {
  auto removed = platform::fs::RemoveFile(GetConfigPath());
  if (removed || removed.error().IsNotFound()) return {};
  return tl::unexpected(
      Error::Wrap("failed to delete config file: ", Error::FromLayer(removed.error())));
}

}  // namespace

tl::expected<std::shared_ptr<UserConfig>, ConfabError> GetUserConfig() {
  if (cached_session) return cached_session;
  auto meta = loadMeta();
  if (!meta) {
    if (meta.error().IsNotFound()) return nullptr;
    return tl::unexpected(ErrGetUserConfig.With("failed to load app metadata: %v", meta.error()));
  }
  if (meta->ActiveOpenId.empty()) return nullptr;
  if (auto valid = validateOpenId(meta->ActiveOpenId); !valid) {
    return tl::unexpected(
        ErrGetUserConfig.With("invalid OpenId in app metadata: %v", valid.error()));
  }
  auto stored = getKeychain().Get(kService, meta->ActiveOpenId);
  if (!stored) {
    if (stored.error().IsNotFound()) return nullptr;
    return tl::unexpected(
        ErrGetUserConfig.With("failed to read encrypted config: %v", stored.error()));
  }
  if (stored->empty()) return nullptr;
  auto user = std::make_shared<UserConfig>();
  if (auto decoded = platform::json::Decode(*stored, *user); !decoded) {
    return tl::unexpected(
        ErrParseUserConfig.With("failed to parse user config: %v", decoded.error().message));
  }
  cached_session = user;
  return user;
}

tl::expected<void, ConfabError> SaveUserConfig(const std::shared_ptr<UserConfig>& user) {
  if (!user) return tl::unexpected(ErrInvalidArgs.With("config cannot be nil"));
  if (auto valid = validateOpenId(user->OpenId); !valid) {
    return tl::unexpected(ErrInvalidArgs.With("invalid OpenId: %v", valid.error()));
  }
  auto json = platform::json::Encode(*user);
  if (!json) {
    return tl::unexpected(
        ErrInitializeFailed.With("failed to serialize user config: %v", json.error().message));
  }
  if (auto stored = getKeychain().Set(kService, user->OpenId, *json); !stored) {
    return tl::unexpected(
        ErrInitializeFailed.With("failed to save encrypted config: %v", stored.error()));
  }
  if (auto active = saveMeta(AppMeta{user->OpenId}); !active) {
    return tl::unexpected(ErrInitializeFailed.With(
        "failed to update app metadata (encrypted data saved, please retry): %v", active.error()));
  }
  cached_session = user;
  return {};
}

tl::expected<void, ConfabError> ClearUserConfig() {
  std::optional<ConfabError> failure;
  auto meta = loadMeta();
  if (meta && !meta->ActiveOpenId.empty() && validateOpenId(meta->ActiveOpenId)) {
    auto removed = getKeychain().Remove(kService, meta->ActiveOpenId);
    if (!removed && !removed.error().IsNotFound()) {
      failure = ErrLogoutFailed.With("failed to delete encrypted config: %v", removed.error());
    }
  }
  cached_session = nullptr;
  if (auto cleared = clearMeta(); !cleared && !failure) {
    failure = ErrLogoutFailed.With("failed to clear app metadata: %v", cleared.error());
  }
  if (failure) return tl::unexpected(*failure);
  return {};
}

void ResetCache() { cached_session = nullptr; }

}  // namespace confab::internal::config
