// The credential store: small secret texts (one session record per signed-in user) kept in
// encrypted files in the data folder, one file per account, sealed with AES-256-GCM under one
// master key per machine account. The master key is made on first use and kept in the system
// keychain as a generic password (service "confab", account "master.key", the standard base64
// of 32 random bytes); it never goes anywhere else.
//
// An encrypted file "<account>.enc" holds, with no header: a fresh 12-byte nonce, the
// ciphertext of the value's bytes, and the 16-byte tag. The account name is the additional
// authenticated data, so a file copied under another account's name does not open. Files
// sealed without additional data still open and are sealed again with it on that read. Each
// write replaces its file atomically under the lock file "<account>.enc.lock", removing first
// any temporary file that a write killed before its rename left ("." + file name + "-" + six
// letters or digits + ".tmp"): the rename is the commit, so such a file is garbage. The master
// key is made under the lock file "master.key.lock" in the keychain's folder.
//
// Loading this library switches core files off, so that no secret ends up in one.
//
// Threading: a store may be used from several threads; its master key is loaded exactly once,
// and a failure to load it stays for the life of the store. Writers of one file, in any
// process, take turns through its lock file; readers take no lock and see a whole file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"
#include "platform/fs/fs.h"

namespace confab::internal::core::keychain {

using exception::Error;

// Given when the account has no file: the one failure of this store that IsNotFound marks.
inline const Error ErrItemNotFound = Error::NotFound("keychain: item not found");

// The detail (Error::FindDetail) of a master key failure that lies in its keychain item itself:
// the item is there and cannot be read, is not a regular file, or holds no 32-byte key.
// RemoveUnusableMasterKey clears such a failure; no other failure carries it.
struct UnusableMasterKey {};

// The room a prepared write finds in the data folder before its value is known: a sealed
// session with tokens of a few KiB.
inline constexpr std::size_t kPreparedRoom = 8192;

// A write of one account's file made ready before its value is known (KeychainAccess::PrepareSet).
// Destroying it releases the file's lock.
class PendingSet {
 public:
  virtual ~PendingSet() = default;
  // Seals `value` and replaces the account's file with it under the lock held since the write
  // was prepared; fails as Set does at those steps, and may be called again after a failure.
  virtual tl::expected<void, Error> Store(std::string_view value) = 0;
};

class KeychainAccess {
 public:
  virtual ~KeychainAccess() = default;

  // The stored value. Only the account names the file; the service is not used.
  virtual tl::expected<std::string, Error> Get(std::string_view service,
                                               std::string_view account) = 0;
  // Stores the value, replacing any earlier one.
  virtual tl::expected<void, Error> Set(std::string_view service, std::string_view account,
                                        std::string_view value) = 0;
  // Deletes the account's file (not its lock file) when it is a regular file or a link (the link
  // itself); anything else at that name is left as it is and, like a missing file, is
  // ErrItemNotFound.
  virtual tl::expected<void, Error> Remove(std::string_view service, std::string_view account) = 0;

  // Deletes every account's file in the data folder but `kept_account`'s (none when empty), as
  // Remove does: each "<account>.enc" whose account is an account name (IsAccountName); entries
  // of any other naming stay. Appends the path of each file it removed to `removed` and of each
  // entry at such a name that is not a regular file or a link, which stays, to `left`; fails
  // naming each file it could not remove, after the others went.
  virtual tl::expected<void, Error> RemoveAll(std::string_view service,
                                              std::string_view kept_account,
                                              std::vector<std::string>& removed,
                                              std::vector<std::string>& left) = 0;
  // Removes the temporary files that writes killed before their rename left behind, matching
  // one listing of each folder: those of every account's file in the data folder, each under
  // that file's lock when it has one (a file without a lock file has no writer), those of the
  // storage check, and those of the master key's keychain item, under its makers' lock when
  // there is one. It makes no file. Every write removes those of its own file under its lock
  // first; this is the sign-out's sweep, run under the token lock, which every storage check
  // holds. Appends the path of each file it removed to `removed`; fails naming each file it
  // could not remove and each lock it could not take, after the rest went.
  virtual tl::expected<void, Error> RemoveLeftTemporaries(std::vector<std::string>& removed) = 0;

  // Whether values can be stored now, before anything is spent on getting one: the master key
  // loads (it is made on first use), and the data folder is made and takes a new file of
  // kPreparedRoom bytes, under a name no account can have, which is removed again. The caller
  // holds the token lock, which keeps other checks out. Fails with the error Set would give at
  // that step.
  virtual tl::expected<void, Error> CheckStorage() = 0;
  // CheckStorage for the account's file, whose lock is then taken and held until the PendingSet
  // goes, so the value's write cannot meet a lock held elsewhere or a lock path gone wrong.
  virtual tl::expected<std::unique_ptr<PendingSet>, Error> PrepareSet(std::string_view service,
                                                                      std::string_view account) = 0;

  // Whether the master key's keychain item is there and unusable (see UnusableMasterKey).
  virtual bool MasterKeyUnusable() = 0;
  // Removes the master key's keychain item when it is unusable, so that the next write makes a
  // new key; a usable key, a missing item and a keychain that cannot be reached are left
  // alone. Fails with "failed to remove system Keychain item: " and the cause.
  virtual tl::expected<void, Error> RemoveUnusableMasterKey() = 0;
};

// Whether `account` names files of this store: ASCII letters, digits and underscores, not
// empty (an open id), so that it cannot name a path.
bool IsAccountName(std::string_view account);

// A new credential store on the data folder and the current user's keychain. `fault` is a test
// seam handed to every file replacement.
std::unique_ptr<KeychainAccess> New(platform::fs::ReplaceFault fault = {});

// The detail (Error::FindDetail) of a replacement that failed after its rename, at the flush of
// the folder: the new file is at the name, only not known to be on disk.
struct ReplacedInPlace {};

// The error of a failed file replacement: the failed step's message ("failed to write temp
// file: " and the like) followed by the cause; a failed rename takes `rename_prefix` instead.
// A failure after the rename carries ReplacedInPlace.
Error ReplaceFailure(const platform::fs::ReplaceError& failure, std::string_view rename_prefix);

// CONFAB_CLI_DATA_DIR when it is not empty, else "Library/Application Support/confab" in the
// home folder (see HomeDirOrFallback).
std::string GetDataDir();

// The home folder; when it is unknown, gives TMPDIR, or "/tmp" when that is empty, instead, and
// prints "warning: unable to determine home directory: <cause>, falling back to temp dir" on
// standard error the first time it falls back to that folder: once per run, however many
// paths are made from it.
std::string HomeDirOrFallback();

}  // namespace confab::internal::core::keychain
