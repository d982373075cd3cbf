#include <functional>
#include <mutex>
#include <vector>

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
using exception::Format;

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
  auto removed = platform::fs::RemoveEntry(GetConfigPath());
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

namespace {

using StoreSession = std::function<tl::expected<void, Error>(const std::string& json)>;

// The steps of a save, with the encrypted file written by `store`.
tl::expected<void, ConfabError> saveSession(const std::shared_ptr<UserConfig>& user,
                                            const StoreSession& store) {
  if (!user) return tl::unexpected(ErrInvalidArgs.With("config cannot be nil"));
  if (auto valid = validateOpenId(user->OpenId); !valid) {
    return tl::unexpected(ErrInvalidArgs.With("invalid OpenId: %v", valid.error()));
  }
  auto json = platform::json::Encode(*user);
  if (!json) {
    return tl::unexpected(
        ErrInitializeFailed.With("failed to serialize user config: %v", json.error().message));
  }
  if (auto stored = store(*json); !stored) {
    return tl::unexpected(
        ErrInitializeFailed.With("failed to save encrypted config: %v", stored.error()));
  }
  if (auto active = saveMeta(AppMeta{user->OpenId}); !active) {
    // "config.json" that names this open id already (a second sign-in of a user, a refresh)
    // names the file just stored: the session is in place.
    if (auto meta = loadMeta(); meta && meta->ActiveOpenId == user->OpenId) {
      cached_session = user;
      return {};
    }
    return tl::unexpected(ErrInitializeFailed.With(
        "failed to update app metadata (encrypted data saved, please retry): %v", active.error()));
  }
  cached_session = user;
  return {};
}

// "config.json" holds one open id: one block of room is plenty.
constexpr std::size_t kMetaRoom = 4096;

// The descriptors a write of the encrypted file holds at once: its lock and its temporary file.
constexpr int kDescriptorsOfASave = 2;

}  // namespace

tl::expected<void, ConfabError> SaveUserConfig(const std::shared_ptr<UserConfig>& user) {
  return saveSession(user, [&](const std::string& json) {
    return getKeychain().Set(kService, user->OpenId, json);
  });
}

SessionSave::SessionSave(std::optional<std::string> open_id,
                         std::unique_ptr<core::keychain::PendingSet> pending,
                         std::vector<platform::fs::LockFile> spare)
    : open_id_(std::move(open_id)), pending_(std::move(pending)), spare_(std::move(spare)) {}
SessionSave::SessionSave(SessionSave&&) noexcept = default;
SessionSave& SessionSave::operator=(SessionSave&&) noexcept = default;
SessionSave::~SessionSave() = default;

tl::expected<bool, ConfabError> SessionSave::Abandon(const UserConfig& user) {
  if (written_ != user.OpenId || ActiveOpenId() == user.OpenId) return false;
  auto removed = getKeychain().Remove(kService, user.OpenId);
  if (removed) return true;
  if (removed.error().IsNotFound()) return false;
  return tl::unexpected(
      ErrInitializeFailed.With("failed to delete encrypted config: %v", removed.error()));
}

tl::expected<void, ConfabError> SessionSave::Save(const std::shared_ptr<UserConfig>& user) {
  spare_.clear();
  // The prepared write is of another user's file: its lock is not the one this save takes.
  if (user && user->OpenId != open_id_) pending_.reset();
  return saveSession(user, [&](const std::string& json) {
    auto stored =
        pending_ ? pending_->Store(json) : getKeychain().Set(kService, user->OpenId, json);
    // A write that failed after its rename left its file at the name too.
    if (stored || stored.error().FindDetail<core::keychain::ReplacedInPlace>()) {
      written_ = user->OpenId;
    }
    return stored;
  });
}

tl::expected<SessionSave, ConfabError> PrepareSessionSave(
    const std::optional<std::string>& open_id) {
  const auto save_failure = [](const Error& cause) {
    const bool clears = cause.FindDetail<core::keychain::UnusableMasterKey>() != nullptr;
    return tl::unexpected(ErrInitializeFailed.With(
        clears ? "failed to save encrypted config: %v, please use 'confab auth logout' to clear it"
               : "failed to save encrypted config: %v",
        cause));
  };
  std::unique_ptr<core::keychain::PendingSet> pending;
  if (open_id) {
    if (auto valid = validateOpenId(*open_id); !valid) {
      return tl::unexpected(ErrInvalidArgs.With("invalid OpenId: %v", valid.error()));
    }
    auto prepared = getKeychain().PrepareSet(kService, *open_id);
    if (!prepared) return save_failure(prepared.error());
    pending = std::move(*prepared);
  } else if (auto ready = getKeychain().CheckStorage(); !ready) {
    return save_failure(ready.error());
  }
  RemovedFiles tidied;
  (void)RemoveLeftConfigTemporaries(tidied);
  if (auto room = CheckConfigFileRoom(GetConfigPath(), kMetaRoom, "failed to save app metadata: ");
      !room) {
    return tl::unexpected(
        ErrInitializeFailed.With("failed to update app metadata: %v", room.error()));
  }
  // The token lock's file is one the program keeps: holding it open costs the descriptor only.
  std::vector<platform::fs::LockFile> spare;
  for (int held = pending ? 1 : 0; held < kDescriptorsOfASave; ++held) {
    auto opened = platform::fs::LockFile::Open(GetTokenLockPath());
    if (!opened) {
      return save_failure(
          Error::Wrap("failed to create temp file: ", Error::FromLayer(opened.error())));
    }
    spare.push_back(std::move(*opened));
  }
  return SessionSave(open_id, std::move(pending), std::move(spare));
}

bool MasterKeyUnusable() { return getKeychain().MasterKeyUnusable(); }

tl::expected<void, ConfabError> RemoveUnusableMasterKey() {
  if (auto removed = getKeychain().RemoveUnusableMasterKey(); !removed) {
    return tl::unexpected(ErrLogoutFailed.With("%v", removed.error()));
  }
  return {};
}

ActiveSession ReadActiveSession() {
  auto meta = loadMeta();
  if (!meta) {
    if (meta.error().IsNotFound()) return {};
    return {std::nullopt, meta.error()};
  }
  if (meta->ActiveOpenId.empty()) return {};
  if (auto valid = validateOpenId(meta->ActiveOpenId); !valid) return {std::nullopt, valid.error()};
  return {std::move(meta->ActiveOpenId), std::nullopt};
}

std::optional<std::string> ActiveOpenId() { return ReadActiveSession().open_id; }

namespace {

tl::expected<void, ConfabError> logoutFailure(const std::vector<std::string>& failures) {
  if (failures.empty()) return {};
  return tl::unexpected(ErrLogoutFailed.With("%s", exception::JoinFailures(failures)));
}

// Removes the session file of `open_id`; true when it went, false when there was none.
bool removeSession(const std::string& open_id, std::vector<std::string>& failures) {
  auto removed = getKeychain().Remove(kService, open_id);
  if (!removed && !removed.error().IsNotFound()) {
    failures.push_back(Format("failed to delete encrypted config: %v", removed.error()));
  }
  return removed.has_value();
}

void clearCacheAndMeta(std::vector<std::string>& failures) {
  cached_session = nullptr;
  if (auto cleared = clearMeta(); !cleared) {
    failures.push_back(Format("failed to clear app metadata: %v", cleared.error()));
  }
}

// Ends the session of `open_id` (none when empty): its file, the cache and "config.json".
tl::expected<void, ConfabError> clearSession(const std::optional<std::string>& open_id) {
  std::vector<std::string> failures;
  if (open_id) (void)removeSession(*open_id, failures);
  clearCacheAndMeta(failures);
  return logoutFailure(failures);
}

}  // namespace

tl::expected<void, ConfabError> ClearUserConfig() { return clearSession(ActiveOpenId()); }

tl::expected<void, ConfabError> RemoveEverySession(SignOut& done) {
  if (done.every_session_removed) return {};
  // What stays is told as the last listing found it, once, however many attempts it took.
  done.left.clear();
  if (auto removed = getKeychain().RemoveAll(kService, "", done.sessions, done.left); !removed) {
    return tl::unexpected(
        ErrLogoutFailed.With("failed to delete encrypted config: %v", removed.error()));
  }
  done.every_session_removed = true;
  return {};
}

tl::expected<void, ConfabError> ClearUserConfig(const ActiveSession& active, SignOut& done) {
  // Every failure is named, so the message says all that was left.
  std::vector<std::string> failures;
  if (active.open_id && removeSession(*active.open_id, failures)) done.named_session = true;
  if (auto every = RemoveEverySession(done); !every) failures.push_back(every.error().Message());
  clearCacheAndMeta(failures);
  return logoutFailure(failures);
}

tl::expected<void, Error> RemoveOtherSessions(const std::string& open_id) {
  // A sign-in names neither what went nor what stays.
  RemovedFiles removed;
  RemovedFiles left;
  return getKeychain().RemoveAll(kService, open_id, removed, left);
}

tl::expected<void, ConfabError> EndSessionIfStored(const UserConfig& used) {
  if (ActiveOpenId() != used.OpenId) return {};
  ResetCache();
  auto stored = GetUserConfig();
  ResetCache();
  // A stored session that cannot be read now (a local resource failure, a file replaced) is not
  // known to be the one the command used: it stays. A missing one leaves "config.json" to clear.
  if (!stored) return {};
  if (*stored && ((*stored)->AccessToken != used.AccessToken ||
                  (*stored)->RefreshToken != used.RefreshToken)) {
    return {};
  }
  // "config.json" named it just now, under the lock the caller holds: no need to read it again.
  return clearSession(used.OpenId);
}

tl::expected<void, ConfabError> RemoveLeftTemporaries(RemovedFiles& removed) {
  std::vector<std::string> failures;
  if (auto config = RemoveLeftConfigTemporaries(removed); !config) {
    failures.push_back(Format("failed to remove temp file: %v", config.error()));
  }
  if (auto data = getKeychain().RemoveLeftTemporaries(removed); !data) {
    failures.push_back(data.error().Message());
  }
  return logoutFailure(failures);
}

void ResetCache() { cached_session = nullptr; }

}  // namespace confab::internal::config
