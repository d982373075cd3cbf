// The program's local state apart from the logs: the configuration folder and its files, the
// agent record, the record of which user is active, and the signed-in session, which is kept
// encrypted through the credential store (service "confab", account = the open id) and cached
// for the life of the process.
//
// The configuration folder is CONFAB_CLI_CONFIG_DIR when it is not empty, else ".confab" in
// the home folder. It holds "config.json" (AppMeta), "agent.json" (AgentConfig), "token.lock"
// and "sign-in.lock" (token_lock.h), ".machine_id" and the folder "logs". Folders are made with
// mode 0700 and files with 0600; "config.json" and "agent.json" are replaced atomically, only by
// holders of the token lock (a sign-in, a token refresh), so they take turns.
//
// Threading: only the main thread calls in here. The session cache is not locked; the
// credential store object is made once under a mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/core/keychain/keychain.h"
#include "confab/internal/exception/exception.h"
#include "platform/json/fields.h"

namespace confab::internal::config {

using exception::ConfabError;
using exception::Error;

// "config.json": which stored session is active.
struct AppMeta {
  std::string ActiveOpenId;
};

// "agent.json": the agent that drives the program; both members left out when empty.
struct AgentConfig {
  std::string Agent;
  std::string Model;
};

// The signed-in session; every member is left out when empty or zero.
struct UserConfig {
  std::string SdkId;
  std::string OpenId;
  std::string AccessToken;
  std::string RefreshToken;
  std::int64_t Expires = 0;              // the access token's expiry, unix seconds
  std::int64_t RefreshTokenExpires = 0;  // unix seconds
};

template <class Visitor>
void Fields(AppMeta& meta, Visitor& field) {
  field("active_open_id", meta.ActiveOpenId);
}

template <class Visitor>
void Fields(AgentConfig& agent, Visitor& field) {
  using enum platform::json::Omit;
  field("agent", agent.Agent, kWhenEmpty);
  field("model", agent.Model, kWhenEmpty);
}

template <class Visitor>
void Fields(UserConfig& user, Visitor& field) {
  using enum platform::json::Omit;
  field("sdk_id", user.SdkId, kWhenEmpty);
  field("open_id", user.OpenId, kWhenEmpty);
  field("access_token", user.AccessToken, kWhenEmpty);
  field("refresh_token", user.RefreshToken, kWhenEmpty);
  field("expires", user.Expires, kWhenEmpty);
  field("refresh_token_expires", user.RefreshTokenExpires, kWhenEmpty);
}

std::string GetConfigDir();
std::string GetConfigPath();
std::string GetAgentConfigPath();
std::string GetTokenLockPath();

// The agent record; nothing, without error, when "agent.json" does not exist.
tl::expected<std::optional<AgentConfig>, Error> GetAgentConfig();
// Replaces "agent.json"; nothing given writes an empty record ("{}").
tl::expected<void, Error> SaveAgentConfig(const std::optional<AgentConfig>& agent);

// The session: the cached one, else the stored one of the active open id (then cached), or
// nothing when nobody is signed in. Fails with code 1002 when the stored state cannot be read
// and 1003 when the stored session is not a session record.
tl::expected<std::shared_ptr<UserConfig>, ConfabError> GetUserConfig();
// Stores the session encrypted, makes its open id the active one and caches the given record
// itself. When "config.json" cannot be rewritten but names that open id already, the session
// is in place and the save succeeds. Fails with code 1000 for a missing record or a bad open
// id, else 1001.
tl::expected<void, ConfabError> SaveUserConfig(const std::shared_ptr<UserConfig>& user);
// Deletes the active session's encrypted file (a regular file, or a link as a link) and
// "config.json" (whatever it has become: a link, a pipe, an empty folder) and drops the cache.
// Fails with code 1007 after removing what it could, its message naming each thing left.
tl::expected<void, ConfabError> ClearUserConfig();
// The open id "config.json" names, when it can be read and names a valid one.
std::optional<std::string> ActiveOpenId();

// What "config.json" says of the active session, read once by a sign-out that tries again, so a
// later attempt still removes what the file named before the first attempt removed it.
struct ActiveSession {
  // The active open id, when the file can be read and names a valid one.
  std::optional<std::string> open_id;
  // Why the file cannot be read (garbage, a folder, a pipe) or names an invalid open id; nothing
  // when it is missing or names none.
  std::optional<Error> unreadable;
};
ActiveSession ReadActiveSession();

// The paths of the files a clean-up removed, in the order it removed them.
using RemovedFiles = std::vector<std::string>;

// What a sign-out has done so far, kept across its attempts.
struct SignOut {
  // Whether "config.json" named a stored session, which went.
  bool named_session = false;
  // Whether every other session file of the data folder went (RemoveEverySession).
  bool every_session_removed = false;
  // The temporary files of the program's naming that went.
  RemovedFiles removed;
  // The session files that went, but the named session's.
  RemovedFiles sessions;
  // The entries at a session file's name that are neither a regular file nor a link: they hold
  // no session the program can read, and are left as they are.
  RemovedFiles left;
};

// Deletes every session file of the data folder, once per sign-out: each "<open id>.enc" whose
// name is a valid open id, a regular file or a link (as a link); every other entry stays. Only
// one session is reachable at a time, so a file of that naming that "config.json" does not name
// is nobody's: one that a kill of a sign-in or a re-login left holds working tokens. Fails with
// code 1007 naming each file left.
tl::expected<void, ConfabError> RemoveEverySession(SignOut& done);

// The sign-out's clear: ClearUserConfig of `active`'s session, then every other session file of
// the data folder (RemoveEverySession). Fails with code 1007 naming each thing left.
tl::expected<void, ConfabError> ClearUserConfig(const ActiveSession& active, SignOut& done);

// For a sign-in whose session "config.json" names now: removes every other session file of the
// data folder, as RemoveEverySession does; the caller holds the token lock. Fails naming each
// file it could not remove.
tl::expected<void, Error> RemoveOtherSessions(const std::string& open_id);

// Ends the session `used` that a command read, for a refresh token run out or a token the
// service refused: removes its file and "config.json" only while "config.json" still names its
// open id and the stored session still holds its tokens (or its file is gone); a session that
// another process stored meanwhile (a sign-in, a refresh), or one that cannot be read now, stays.
// The caller holds the token lock. Fails as ClearUserConfig fails.
tl::expected<void, ConfabError> EndSessionIfStored(const UserConfig& used);

// Removes the temporary files that replacements killed before their rename left in the
// configuration folder ("config.json", "agent.json"), in the data folder (the session files and
// the storage check) and in the keychain's folder (the master key), appending each path to
// `removed`: the sign-out's sweep, run under the token lock, which every replacement of
// "config.json" and "agent.json" and every storage check holds. It lists each folder once and
// makes no file. Fails with code 1007 naming each file left.
tl::expected<void, ConfabError> RemoveLeftTemporaries(RemovedFiles& removed);

// A save of the session made ready before the session is known (PrepareSessionSave).
class SessionSave {
 public:
  SessionSave(std::optional<std::string> open_id,
              std::unique_ptr<core::keychain::PendingSet> pending,
              std::vector<platform::fs::LockFile> spare);
  SessionSave(SessionSave&&) noexcept;
  SessionSave& operator=(SessionSave&&) noexcept;
  ~SessionSave();

  // Stores the session as SaveUserConfig does; the encrypted file of the open id this save was
  // made for is written under the lock it holds.
  tl::expected<void, ConfabError> Save(const std::shared_ptr<UserConfig>& user);
  // Removes the encrypted file of `user`'s open id that a failed Save of this object wrote, for
  // a sign-in that gives up storing its session; true when one went. A file that this object
  // did not write, or that "config.json" names, stays. Fails with code 1001 naming the file.
  tl::expected<bool, ConfabError> Abandon(const UserConfig& user);

 private:
  std::optional<std::string> open_id_;
  std::unique_ptr<core::keychain::PendingSet> pending_;
  // Descriptors held for the files the save opens that the prepared write does not hold yet,
  // released as the save starts: descriptors taken meanwhile (a connection kept open for the
  // next exchange) cannot leave the save short of them.
  std::vector<platform::fs::LockFile> spare_;
  // The open id whose encrypted file a Save of this object wrote.
  std::optional<std::string> written_;
};

// Makes sure a session can be stored before anything is spent on getting one (a sign-in's
// device flow, a refresh token), as the save itself would: the master key loads (it is made on
// first use), the data and configuration folders are made and take a new file, and no folder
// stands where "config.json" or the session file of `open_id` is to be renamed. For a known
// `open_id` that session file's lock is taken first and held until the SessionSave goes. The
// descriptors that the save opens besides (a lock and a temporary file for an unknown open id,
// a temporary file for a known one) are taken now and held for it. The caller holds the token
// lock: temporary files that replacements of "config.json" killed before their rename left are
// removed. Fails with the error the save would give (code 1001; 1000 for an invalid open id);
// when the master key's keychain item is unusable, the message adds that "confab auth logout"
// clears it.
tl::expected<SessionSave, ConfabError> PrepareSessionSave(
    const std::optional<std::string>& open_id);

// Whether the master key's keychain item is there and unusable, which only a sign-out clears.
bool MasterKeyUnusable();
// Removes the master key's keychain item when it is unusable (a usable key stays). Fails with
// code 1007 naming the item.
tl::expected<void, ConfabError> RemoveUnusableMasterKey();
// Drops the cached session, so that the next GetUserConfig reads the disk.
void ResetCache();

// Empty or malformed open ids are refused: an open id becomes a file name, so it may hold only
// ASCII letters, digits and underscores.
tl::expected<void, Error> validateOpenId(const std::string& open_id);

}  // namespace confab::internal::config
