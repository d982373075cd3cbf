#include <algorithm>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "confab/internal/context/context.h"
#include "confab/internal/core/filecheck/filecheck.h"
#include "confab/internal/core/filelock/filelock.h"
#include "confab/internal/core/keychain/keychain.h"
#include "confab/internal/core/keychain/sealing.h"
#include "platform/crypto/base64.h"
#include "platform/crypto/random.h"
#include "platform/keychain/keychain.h"
#include "platform/os/os.h"
#include "platform/text/ascii.h"

namespace confab::internal::core::keychain {
namespace {

using exception::Format;

constexpr std::string_view kMasterKeyService = "confab";
// The folder of the system keychain's stand-in, in the user's data folder.
constexpr std::string_view kKeychainFolder = "confab-keychain";
constexpr std::string_view kMasterKeyAccount = "master.key";
constexpr std::size_t kMasterKeySize = 32;
// A sealed session is a few hundred bytes; anything past this is not one of ours, and reading it
// whole would only cost memory.
constexpr std::uint64_t kMaxEncryptedFileBytes = 1024 * 1024;
// The name that a storage check makes room beside: not an account name, so no session is ever
// stored under it.
constexpr std::string_view kProbeAccount = "storage-probe";

// Switches core files off when the program loads this library.
const bool kCoreFilesDisabled = [] {
  if (auto disabled = platform::os::DisableCoreFiles(); !disabled) {
    std::cerr << Format("warning: failed to disable core dump: %v", disabled.error().message)
              << '\n';
    return false;
  }
  return true;
}();

constexpr std::string_view kEncSuffix = ".enc";

std::string encFilePath(std::string_view account) {
  return GetDataDir() + "/" + std::string(account) + std::string(kEncSuffix);
}

// Whether `name` is the name of an account's file ("<account>.enc").
bool IsAccountFileName(std::string_view name) {
  return name.ends_with(kEncSuffix) &&
         IsAccountName(name.substr(0, name.size() - kEncSuffix.size()));
}

tl::expected<std::string, Error> generateMasterKey() {
  auto key = platform::crypto::RandomBytes(kMasterKeySize);
  if (!key) return tl::unexpected(Error::New(key.error().message));
  return *key;
}

// A master key failure that lies in the keychain item itself.
Error unusableKey(std::string_view prefix, const std::string& cause) {
  return Error::Wrap(prefix, Error::WithDetail(cause, UnusableMasterKey{}));
}

tl::expected<platform::keychain::Keychain, Error> systemKeychain() {
  auto keychain = platform::keychain::Keychain::ForCurrentUser(kKeychainFolder);
  if (!keychain) {
    return tl::unexpected(
        Error::Wrap("failed to read system Keychain: ", Error::New(keychain.error().message)));
  }
  return std::move(*keychain);
}

// The master key kept in `keychain`; nothing when it holds none.
tl::expected<std::optional<std::string>, Error> readMasterKey(
    const platform::keychain::Keychain& keychain) {
  auto stored = keychain.Read(kMasterKeyService, kMasterKeyAccount);
  if (!stored && stored.error().IsNotFound()) return std::nullopt;
  if (!stored) {
    if (stored.error().unreadable_item) {
      return tl::unexpected(
          unusableKey("failed to read system Keychain: ", stored.error().message));
    }
    return tl::unexpected(
        Error::Wrap("failed to read system Keychain: ", Error::FromLayer(stored.error())));
  }
  auto key = platform::crypto::DecodeBase64(*stored);
  zeroBytes(*stored);
  if (!key) {
    return tl::unexpected(unusableKey("failed to decode master key: ", key.error().message));
  }
  if (key->size() != kMasterKeySize) {
    const std::size_t got = key->size();
    zeroBytes(*key);
    return tl::unexpected(Error::WithDetail(
        Format("invalid master key length: expected %d bytes, got %d bytes", kMasterKeySize, got),
        UnusableMasterKey{}));
  }
  return std::move(*key);
}

// The lock that makers of the master key hold, in the keychain's folder: two processes that
// both find no key would otherwise each seal with a key of their own, and one key would win.
std::string masterKeyLockPath(const platform::keychain::Keychain& keychain) {
  return keychain.folder() + "/" + std::string(kMasterKeyAccount) + ".lock";
}

Error keychainWriteFailure(const std::string& cause) {
  return Error::Wrap("failed to write system Keychain: ", Error::New(cause));
}

// Makes the master key under its lock, unless a process made it meanwhile; a temporary file of
// a maker killed before its rename is removed first.
tl::expected<std::string, Error> createMasterKey(const platform::keychain::Keychain& keychain) {
  if (auto made = platform::fs::MakeFolders(keychain.folder(), 0700); !made) {
    return tl::unexpected(keychainWriteFailure(made.error().message));
  }
  auto lock = filelock::Acquire(context::Context::Background(), masterKeyLockPath(keychain));
  if (!lock) return tl::unexpected(keychainWriteFailure(lock.error().Message()));
  auto stored = readMasterKey(keychain);
  if (!stored) return tl::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  std::vector<std::string> tidied;
  (void)keychain.RemoveLeftTemporaries(kMasterKeyService, kMasterKeyAccount, tidied);
  auto key = generateMasterKey();
  if (!key) return tl::unexpected(Error::Wrap("failed to generate master key: ", key.error()));
  auto written =
      keychain.Write(kMasterKeyService, kMasterKeyAccount, platform::crypto::EncodeBase64(*key));
  if (!written) return tl::unexpected(keychainWriteFailure(written.error().message));
  return key;
}

tl::expected<std::string, Error> loadOrCreateMasterKey() {
  auto keychain = systemKeychain();
  if (!keychain) return tl::unexpected(keychain.error());
  auto stored = readMasterKey(*keychain);
  if (!stored) return tl::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  return createMasterKey(*keychain);
}

// Whether the master key's failure lies in its item; the key read, if any, is wiped.
bool keyItemUnusable(const platform::keychain::Keychain& keychain) {
  auto stored = readMasterKey(keychain);
  if (stored && *stored) zeroBytes(**stored);
  return !stored && stored.error().FindDetail<UnusableMasterKey>() != nullptr;
}

// Replaces the encrypted file at `path`; its lock is held by the caller.
tl::expected<void, Error> replaceLocked(const std::string& path, std::string_view bytes,
                                        const platform::fs::ReplaceFault& fault) {
  auto replaced = platform::fs::ReplaceFile(path, bytes, 0600, fault);
  if (replaced) return {};
  return tl::unexpected(
      ReplaceFailure(replaced.error(), "failed to atomically replace encrypted file: "));
}

// The store on this machine: encrypted files in the data folder, the master key in the
// current user's keychain.
class FileCredentialStore : public KeychainAccess {
 public:
  explicit FileCredentialStore(platform::fs::ReplaceFault fault) : fault_(std::move(fault)) {}
  ~FileCredentialStore() override { zeroBytes(cachedKey_); }

  tl::expected<std::string, Error> Get(std::string_view, std::string_view account) override {
    auto key = getMasterKey();
    if (!key) return tl::unexpected(Error::Wrap("failed to load master key: ", key.error()));
    const std::string path = encFilePath(account);
    auto sealed = readEncFile(path);
    if (!sealed) return tl::unexpected(sealed.error());
    auto opened = decryptWithAADFallback(**key, *sealed, account);
    if (!opened) return tl::unexpected(opened.error());
    if (opened->needed_fallback) migrateToAccountBinding(**key, path, account, opened->plain);
    std::string value(opened->plain);
    zeroBytes(opened->plain);
    return value;
  }

  tl::expected<void, Error> Set(std::string_view, std::string_view account,
                                std::string_view value) override {
    auto key = getMasterKey();
    if (!key) return tl::unexpected(Error::Wrap("failed to load master key: ", key.error()));
    auto sealed = encrypt(**key, value, account);
    if (!sealed) return tl::unexpected(sealed.error());
    return atomicWriteFile(encFilePath(account), *sealed);
  }

  tl::expected<void, Error> Remove(std::string_view, std::string_view account) override {
    auto removed = platform::fs::RemoveFileOrLink(encFilePath(account));
    if (removed && *removed) return {};
    if (removed || removed.error().IsNotFound()) return tl::unexpected(ErrItemNotFound);
    return tl::unexpected(
        Error::Wrap("failed to delete encrypted file: ", Error::FromLayer(removed.error())));
  }

  tl::expected<void, Error> CheckStorage() override {
    auto key = getMasterKey();
    if (!key) return tl::unexpected(Error::Wrap("failed to load master key: ", key.error()));
    const std::string path = encFilePath(kProbeAccount);
    if (auto made = makeFolder(path); !made) return made;
    // The token lock keeps other checks out: the check needs no lock file of its own.
    removeLeftTemporariesLocked(path);
    return checkRoom(path);
  }

  tl::expected<std::unique_ptr<PendingSet>, Error> PrepareSet(std::string_view,
                                                              std::string_view account) override;

  tl::expected<void, Error> RemoveAll(std::string_view, std::string_view kept_account,
                                      std::vector<std::string>& removed,
                                      std::vector<std::string>& left) override {
    const std::string data_dir = GetDataDir();
    auto entries = platform::fs::ListFolder(data_dir);
    if (!entries) {
      if (entries.error().IsNotFound()) return {};
      return tl::unexpected(
          Error::Wrap("failed to read data directory: ", Error::FromLayer(entries.error())));
    }
    const std::string kept_name =
        kept_account.empty() ? "" : std::string(kept_account) + std::string(kEncSuffix);
    std::vector<std::string> failures;
    for (const platform::fs::FolderEntry& entry : *entries) {
      if (!IsAccountFileName(entry.name) || entry.name == kept_name) continue;
      const std::string path = data_dir + "/" + entry.name;
      if (entry.is_folder) {
        left.push_back(path);
        continue;
      }
      auto gone = platform::fs::RemoveFileOrLink(path);
      if (gone) (*gone ? removed : left).push_back(path);
      if (!gone && !gone.error().IsNotFound()) {
        failures.push_back("failed to delete encrypted file: " + gone.error().message);
      }
    }
    return joinedFailures(failures);
  }

  tl::expected<void, Error> RemoveLeftTemporaries(std::vector<std::string>& removed) override {
    std::vector<std::string> failures;
    const std::string data_dir = GetDataDir();
    // The lock of the account's file whose temporaries go now, taken when the sweep asks about
    // the file and held until it asks about the next. The storage check's temporaries need none
    // (the caller holds the token lock), nor those of a file without a lock file, which never
    // had a writer.
    std::optional<filelock::HeldLock> held;
    const auto ours = [&](const std::string& target) -> tl::expected<bool, platform::fs::Error> {
      held.reset();
      if (target == std::string(kProbeAccount) + std::string(kEncSuffix)) return true;
      if (!IsAccountFileName(target)) return false;
      auto lock = filelock::AcquireExisting(context::Context::Background(),
                                            data_dir + "/" + target + ".lock");
      if (!lock) return tl::unexpected(platform::fs::Error{.message = lock.error().Message()});
      held = std::move(*lock);
      return true;
    };
    if (auto swept = platform::fs::RemoveLeftTemporaries(data_dir, ours, removed); !swept) {
      failures.push_back((swept.error().listed ? "failed to remove temp file: "
                                               : "failed to read data directory: ") +
                         swept.error().error.message);
    }
    held.reset();
    if (auto keychain = systemKeychain(); keychain) {
      auto lock =
          filelock::AcquireExisting(context::Context::Background(), masterKeyLockPath(*keychain));
      if (!lock) {
        failures.push_back("failed to remove temp file: " + lock.error().Message());
      } else if (auto left_keys =
                     keychain->RemoveLeftTemporaries(kMasterKeyService, kMasterKeyAccount, removed);
                 !left_keys) {
        failures.push_back("failed to remove temp file: " + left_keys.error().message);
      }
    }
    return joinedFailures(failures);
  }

  bool MasterKeyUnusable() override {
    auto keychain = systemKeychain();
    return keychain && keyItemUnusable(*keychain);
  }

  tl::expected<void, Error> RemoveUnusableMasterKey() override {
    auto keychain = systemKeychain();
    if (!keychain || !keyItemUnusable(*keychain)) return {};
    auto removed = keychain->Remove(kMasterKeyService, kMasterKeyAccount);
    if (removed || removed.error().IsNotFound()) return {};
    return tl::unexpected(Error::Wrap("failed to remove system Keychain item: ",
                                      Error::New(removed.error().message)));
  }

 private:
  // The master key, loaded on the first call; the first call's failure stays.
  tl::expected<const std::string*, Error> getMasterKey() {
    std::call_once(once_, [this] {
      auto loaded = loadOrCreateMasterKey();
      if (loaded) {
        cachedKey_ = std::move(*loaded);
      } else {
        keyErr_ = loaded.error();
      }
    });
    if (keyErr_) return tl::unexpected(*keyErr_);
    return &cachedKey_;
  }

  static tl::expected<std::string, Error> readEncFile(const std::string& path) {
    auto content = filecheck::ValidateAndRead(path, kMaxEncryptedFileBytes);
    if (!content) {
      const filecheck::ReadFailure& failed = content.error();
      if (failed.error.IsNotFound()) return tl::unexpected(ErrItemNotFound);
      if (!failed.reading) return tl::unexpected(failed.error);
      return tl::unexpected(Error::Wrap("failed to read encrypted file: ", failed.error));
    }
    if (content->empty()) {
      return tl::unexpected(Error::New(Format("encrypted file is empty: %s", path)));
    }
    return std::move(*content);
  }

  // Seals a file that opened only without additional data again with the account bound to
  // it. The read succeeds whatever happens here.
  void migrateToAccountBinding(const std::string& key, const std::string& path,
                               std::string_view account, std::string_view plain) {
    auto sealed = encrypt(key, plain, account);
    if (!sealed) return;
    if (auto written = atomicWriteFile(path, *sealed); !written) {
      std::cerr << Format("warning: AAD migration write failed (account=%s): %v", account,
                          written.error())
                << '\n';
    }
  }

  // Makes the file's folder (mode 0700, also when it existed).
  static tl::expected<void, Error> makeFolder(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (auto made = platform::fs::MakeFolders(folder, 0700); !made) {
      return tl::unexpected(
          Error::Wrap("failed to create data directory: ", Error::FromLayer(made.error())));
    }
    if (auto restricted = platform::fs::SetMode(folder, 0700); !restricted) {
      return tl::unexpected(Error::Wrap("failed to set data directory permissions: ",
                                        Error::FromLayer(restricted.error())));
    }
    return {};
  }

  // Removes what writes of the file at `path` killed before their rename left; its lock is held
  // by the caller. What cannot be removed waits for the sign-out, which names it.
  static void removeLeftTemporariesLocked(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    std::vector<std::string> tidied;
    (void)platform::fs::RemoveLeftTemporaries(
        path.substr(0, slash), platform::fs::OnlyTarget(path.substr(slash + 1)), tidied);
  }

  static tl::expected<void, Error> joinedFailures(const std::vector<std::string>& failures) {
    if (failures.empty()) return {};
    return tl::unexpected(Error::New(exception::JoinFailures(failures)));
  }

  // Whether the folder takes a file of kPreparedRoom bytes beside `path`.
  tl::expected<void, Error> checkRoom(const std::string& path) const {
    auto room = platform::fs::CheckReplaceable(path, kPreparedRoom, 0600, fault_);
    if (room) return {};
    return tl::unexpected(
        ReplaceFailure(room.error(), "failed to atomically replace encrypted file: "));
  }

  tl::expected<void, Error> atomicWriteFile(const std::string& path, std::string_view bytes) {
    if (auto made = makeFolder(path); !made) return made;
    return filelock::WithLock(path + ".lock", [&] {
      removeLeftTemporariesLocked(path);
      return replaceLocked(path, bytes, fault_);
    });
  }

  std::string cachedKey_;
  std::optional<Error> keyErr_;
  std::once_flag once_;
  platform::fs::ReplaceFault fault_;
};

// A prepared write. It keeps its own copy of the master key, so it outlives the store that
// made it, and wipes the copy when it goes.
class FilePendingSet : public PendingSet {
 public:
  FilePendingSet(std::string key, std::string path, std::string account,
                 platform::fs::ReplaceFault fault, filelock::HeldLock lock)
      : key_(std::move(key)),
        path_(std::move(path)),
        account_(std::move(account)),
        fault_(std::move(fault)),
        lock_(std::move(lock)) {}
  ~FilePendingSet() override { zeroBytes(key_); }

  tl::expected<void, Error> Store(std::string_view value) override {
    auto sealed = encrypt(key_, value, account_);
    if (!sealed) return tl::unexpected(sealed.error());
    return replaceLocked(path_, *sealed, fault_);
  }

 private:
  std::string key_;
  std::string path_;
  std::string account_;
  platform::fs::ReplaceFault fault_;
  filelock::HeldLock lock_;
};

tl::expected<std::unique_ptr<PendingSet>, Error> FileCredentialStore::PrepareSet(
    std::string_view, std::string_view account) {
  auto key = getMasterKey();
  if (!key) return tl::unexpected(Error::Wrap("failed to load master key: ", key.error()));
  std::string path = encFilePath(account);
  if (auto made = makeFolder(path); !made) return tl::unexpected(made.error());
  auto lock = filelock::Acquire(context::Context::Background(), path + ".lock");
  if (!lock) return tl::unexpected(lock.error());
  removeLeftTemporariesLocked(path);
  if (auto room = checkRoom(path); !room) return tl::unexpected(room.error());
  return std::make_unique<FilePendingSet>(**key, std::move(path), std::string(account), fault_,
                                          std::move(*lock));
}

}  // namespace

bool IsAccountName(std::string_view account) {
  return !account.empty() && std::all_of(account.begin(), account.end(), [](char c) {
    return platform::text::IsAsciiAlphanumeric(c) || c == '_';
  });
}

std::unique_ptr<KeychainAccess> New(platform::fs::ReplaceFault fault) {
  (void)kCoreFilesDisabled;
  return std::make_unique<FileCredentialStore>(std::move(fault));
}

}  // namespace confab::internal::core::keychain
