#include <iostream>
#include <mutex>

#include "confab/internal/core/filecheck/filecheck.h"
#include "confab/internal/core/filelock/filelock.h"
#include "confab/internal/core/keychain/keychain.h"
#include "confab/internal/core/keychain/sealing.h"
#include "platform/crypto/base64.h"
#include "platform/crypto/random.h"
#include "platform/keychain/keychain.h"
#include "platform/os/os.h"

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

// Switches core files off when the program loads this library.
const bool kCoreFilesDisabled = [] {
  if (auto disabled = platform::os::DisableCoreFiles(); !disabled) {
    std::cerr << Format("warning: failed to disable core dump: %v", disabled.error().message)
              << '\n';
    return false;
  }
  return true;
}();

std::string encFilePath(std::string_view account) {
  return GetDataDir() + "/" + std::string(account) + ".enc";
}

tl::expected<std::string, Error> generateMasterKey() {
  auto key = platform::crypto::RandomBytes(kMasterKeySize);
  if (!key) return tl::unexpected(Error::New(key.error().message));
  return *key;
}

tl::expected<std::string, Error> loadOrCreateMasterKey() {
  auto keychain = platform::keychain::Keychain::ForCurrentUser(kKeychainFolder);
  if (!keychain) {
    return tl::unexpected(
        Error::Wrap("failed to read system Keychain: ", Error::New(keychain.error().message)));
  }
  auto stored = keychain->Read(kMasterKeyService, kMasterKeyAccount);
  if (!stored && stored.error().IsNotFound()) {
    auto key = generateMasterKey();
    if (!key) return tl::unexpected(Error::Wrap("failed to generate master key: ", key.error()));
    auto written =
        keychain->Write(kMasterKeyService, kMasterKeyAccount, platform::crypto::EncodeBase64(*key));
    if (!written) {
      return tl::unexpected(
          Error::Wrap("failed to write system Keychain: ", Error::New(written.error().message)));
    }
    return key;
  }
  if (!stored) {
    return tl::unexpected(
        Error::Wrap("failed to read system Keychain: ", Error::FromLayer(stored.error())));
  }
  auto key = platform::crypto::DecodeBase64(*stored);
  zeroBytes(*stored);
  if (!key) {
    return tl::unexpected(
        Error::Wrap("failed to decode master key: ", Error::New(key.error().message)));
  }
  if (key->size() != kMasterKeySize) {
    const std::size_t got = key->size();
    zeroBytes(*key);
    return tl::unexpected(Error::New(
        Format("invalid master key length: expected %d bytes, got %d bytes", kMasterKeySize, got)));
  }
  return std::move(*key);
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
    auto removed = platform::fs::RemoveFile(encFilePath(account));
    if (removed) return {};
    if (removed.error().IsNotFound()) return tl::unexpected(ErrItemNotFound);
    return tl::unexpected(
        Error::Wrap("failed to delete encrypted file: ", Error::FromLayer(removed.error())));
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

  tl::expected<void, Error> atomicWriteFile(const std::string& path, std::string_view bytes) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (auto made = platform::fs::MakeFolders(folder, 0700); !made) {
      return tl::unexpected(
          Error::Wrap("failed to create data directory: ", Error::FromLayer(made.error())));
    }
    if (auto restricted = platform::fs::SetMode(folder, 0700); !restricted) {
      return tl::unexpected(Error::Wrap("failed to set data directory permissions: ",
                                        Error::FromLayer(restricted.error())));
    }
    return filelock::WithLock(path + ".lock", [&]() -> tl::expected<void, Error> {
      auto replaced = platform::fs::ReplaceFile(path, bytes, 0600, fault_);
      if (replaced) return {};
      return tl::unexpected(
          ReplaceFailure(replaced.error(), "failed to atomically replace encrypted file: "));
    });
  }

  std::string cachedKey_;
  std::optional<Error> keyErr_;
  std::once_flag once_;
  platform::fs::ReplaceFault fault_;
};

}  // namespace

std::unique_ptr<KeychainAccess> New(platform::fs::ReplaceFault fault) {
  (void)kCoreFilesDisabled;
  return std::make_unique<FileCredentialStore>(std::move(fault));
}

}  // namespace confab::internal::core::keychain
