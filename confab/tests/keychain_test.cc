/*
 * Runs the credential store against real files and a real keychain folder. A value is sealed with
 * AES-GCM under one master key, with the account as associated data, and replaces its .enc file by
 * way of a temporary file and a rename, while a .lock file beside it is held. Tests reach the
 * awkward moments through a hook given to New, which is asked at each ReplaceStep and returns 0 to
 * go on or an errno to fail there, or through child processes that are killed or race. A fresh
 * New() mostly checks the outcome, so that what is read comes from disk and not from the store
 * under test.
 */
#include "confab/internal/core/keychain/keychain.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "confab/internal/context/context.h"
#include "confab/internal/core/filelock/filelock.h"
#include "confab/tests/scoped_env.h"
#include "platform/crypto/aes_gcm.h"
#include "platform/crypto/base64.h"
#include "platform/fs/fs.h"
#include "platform/fs/tests/hang_guard.h"
#include "platform/fs/tests/temp_folder.h"
#include "platform/keychain/keychain.h"

namespace confab::internal::core::keychain {
namespace {

using platform::fs::ReplaceStep;

// The mask drops the file type bits that stat puts in the same field, so the result compares
// directly with a mode such as 0600. If stat fails the test is marked failed and the zeroed struct
// gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

// Writes straight to the path with no lock, temporary file or rename, so a test can plant any
// bytes under a store's file name. The stream closes at the end of the statement, so the bytes can
// be read at once.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Points the store at a temporary folder through the environment, so values end up under
// Path("data") and not in the data of whoever runs the tests. New() is therefore to be called only
// after SetUp.
class CredentialStoreTest : public platform::fs::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    env_.Set("HOME", Path("home"));
    // Unset rather than set to empty, so a value inherited from the shell cannot take part.
    env_.Set("XDG_DATA_HOME", std::nullopt);
    env_.Set("CONFAB_CLI_DATA_DIR", Path("data"));
  }

  // A way to the keychain that goes around the store, used to read the key it made or to plant a
  // bad one.
  platform::keychain::Keychain SystemKeychain() const {
    return platform::keychain::Keychain::ForCurrentUser("confab-keychain").value();
  }
  // The key is kept as base64 text and returned here as raw bytes. It exists only after a first
  // write, so call this after one.
  std::string MasterKey() const {
    std::string encoded = SystemKeychain().Read("confab", "master.key").value();
    return platform::crypto::DecodeBase64(encoded).value();
  }
  std::string EncFile(const std::string& account) const { return Path("data/" + account + ".enc"); }
  // Stores a value and gives the master key made for it.
  std::string StoreOne(const std::string& account, const std::string& value) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(New()->Set("confab", account, value));
    return MasterKey();
  }

  testing::ScopedEnv env_;
};

TEST_F(CredentialStoreTest, TheFirstSetMakesTheKeyTheFolderAndTheFile) {
  auto store = New();
  ASSERT_TRUE(store->Set("confab", "open_1", "{\"a\":1}"));
  const std::string key = MasterKey();
  // 32 bytes is the key size of AES-256.
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(ModeOf(Path("data")), 0700u);
  EXPECT_EQ(ModeOf(EncFile("open_1")), 0600u);
  EXPECT_TRUE(std::filesystem::exists(EncFile("open_1") + ".lock"));

  const std::string sealed = platform::fs::ReadFile(EncFile("open_1")).value();
  // A 12-byte nonce, the 7 bytes of {"a":1} and a 16-byte tag: 35 bytes. Sealing adds 28 bytes to
  // a value, which is also the least a readable file can have.
  EXPECT_EQ(sealed.size(), 12 + 7 + 16u);
  // Opened here without the store, which proves that the account is bound in as associated data
  // and that the key in the keychain is the one used.
  EXPECT_EQ(platform::crypto::OpenAesGcm(key, sealed, "open_1").value(), "{\"a\":1}");

  EXPECT_EQ(store->Get("confab", "open_1").value(), "{\"a\":1}");
  EXPECT_EQ(New()->Get("other service", "open_1").value(), "{\"a\":1}")
      << "a new store reads the same key from the keychain; the service is not used";
}

TEST_F(CredentialStoreTest, AFileSealedWithoutTheAccountIsMigratedOnRead) {
  const std::string key = StoreOne("open_1", "first");
  // The same key, but sealed without the account as associated data, so opening it with the
  // account fails and the store has to try the older form.
  WriteBytes(EncFile("open_1"), platform::crypto::SealAesGcm(key, "legacy", "").value());
  EXPECT_EQ(New()->Get("confab", "open_1").value(), "legacy");
  // Get alone has rewritten the file: it now opens with the account. Reading can therefore write,
  // and needs the same care as a Set.
  const std::string sealed = platform::fs::ReadFile(EncFile("open_1")).value();
  EXPECT_EQ(platform::crypto::OpenAesGcm(key, sealed, "open_1").value(), "legacy");
}

TEST_F(CredentialStoreTest, AFailedMigrationWarnsAndStillReads) {
  const std::string key = StoreOne("open_1", "first");
  WriteBytes(EncFile("open_1"), platform::crypto::SealAesGcm(key, "legacy", "").value());
  // Only the rename fails, so the old form is read and sealed anew, but the new file can't be put
  // in place.
  auto store = New([](ReplaceStep step) { return step == ReplaceStep::kRename ? EXDEV : 0; });
  ::testing::internal::CaptureStderr();
  auto value = store->Get("confab", "open_1");
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(value.value(), "legacy");
  // The temporary file's name has a part that changes from run to run, so the text before it and
  // the text after it are compared separately.
  const std::string start =
      "warning: AAD migration write failed (account=open_1): failed to atomically replace "
      "encrypted file: rename " +
      Path("data/.open_1.enc-");
  EXPECT_EQ(warning.substr(0, start.size()), start);
  EXPECT_TRUE(warning.ends_with(" to " + EncFile("open_1") + ": Invalid cross-device link\n"))
      << warning;
}

// A write that fails only at the flush of the folder has put its file in place, and says so; one
// that fails before its rename has not.
TEST_F(CredentialStoreTest, AWriteFailedAfterItsRenameSaysItsFileIsInPlace) {
  for (const ReplaceStep failing : {ReplaceStep::kSyncFolder, ReplaceStep::kRename}) {
    SCOPED_TRACE(static_cast<int>(failing));
    // Also resets the second pass: the first one leaves "second" in the file, which would hide
    // whether the failed rename changed anything.
    StoreOne("open_1", "first");
    auto store = New([failing](ReplaceStep step) { return step == failing ? EIO : 0; });
    auto set = store->Set("confab", "open_1", "second");
    ASSERT_FALSE(set);
    const bool in_place = failing == ReplaceStep::kSyncFolder;
    // The detail lets a caller tell a write that took effect but may not survive a crash from one
    // that never happened.
    EXPECT_EQ(set.error().FindDetail<ReplacedInPlace>() != nullptr, in_place);
    EXPECT_EQ(New()->Get("confab", "open_1").value(), in_place ? "second" : "first");
  }
}

TEST_F(CredentialStoreTest, RefusesFilesThatDoNotOpen) {
  const std::string key = StoreOne("open_1", "first");
  // A sound file under another account's name. Its associated data is open_1, so it must not open
  // as open_2: files cannot be swapped between accounts.
  std::filesystem::copy_file(EncFile("open_1"), EncFile("open_2"));
  // One byte short of the 28 that nonce and tag take up.
  WriteBytes(EncFile("short"), std::string(27, 'x'));
  WriteBytes(EncFile("empty"), "");
  // The target is a regular file, so it is the link itself that is refused and not what it leads
  // to.
  ASSERT_EQ(::symlink(EncFile("open_1").c_str(), EncFile("linked").c_str()), 0);
  // A plain open of a pipe for reading waits until someone opens it for writing, and here nobody
  // does. The store has to refuse it without waiting.
  ASSERT_EQ(::mkfifo(EncFile("piped").c_str(), 0600), 0);
  const struct {
    const char* account;
    std::string message;
  } cases[] = {
      {"open_2",
       "AES-GCM decryption failed (data may be tampered or master key mismatch): message "
       "authentication failed"},
      {"short", "ciphertext too short: length 27, minimum 28 bytes required"},
      {"empty", "encrypted file is empty: " + EncFile("empty")},
      {"linked", "security check failed: " + EncFile("linked") +
                     " is not a regular file (possibly a symlink)"},
      {"piped", "security check failed: " + EncFile("piped") +
                    " is not a regular file (possibly a symlink)"},
  };
  // Turns a read stuck on the pipe into a failure rather than a test run that never ends.
  platform::fs::HangGuard guard;
  auto store = New();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    auto value = store->Get("confab", c.account);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().Message(), c.message);
  }
}

TEST_F(CredentialStoreTest, AMissingFileIsItemNotFound) {
  auto store = New();
  auto value = store->Get("confab", "nobody");
  ASSERT_FALSE(value);
  // Callers may compare with the sentinel or ask for the general not-found kind, so both have to
  // hold for Get and for Remove.
  EXPECT_TRUE(exception::Is(value.error(), ErrItemNotFound));
  EXPECT_TRUE(value.error().IsNotFound());
  EXPECT_EQ(value.error().Message(), "keychain: item not found");

  auto removed = store->Remove("confab", "nobody");
  ASSERT_FALSE(removed);
  EXPECT_TRUE(exception::Is(removed.error(), ErrItemNotFound));
  EXPECT_TRUE(removed.error().IsNotFound());
}

TEST_F(CredentialStoreTest, RemoveDeletesTheFileAndKeepsItsLockFile) {
  StoreOne("open_1", "first");
  auto store = New();
  ASSERT_TRUE(store->Remove("confab", "open_1"));
  EXPECT_FALSE(std::filesystem::exists(EncFile("open_1")));
  // The lock file has to outlive the value. If it were deleted while another process held it, the
  // next writer would lock a new file of the same name and both would believe they were alone.
  EXPECT_TRUE(std::filesystem::exists(EncFile("open_1") + ".lock"));
  EXPECT_TRUE(exception::Is(store->Get("confab", "open_1").error(), ErrItemNotFound));
}

TEST_F(CredentialStoreTest, AMasterKeyOfTheWrongLengthFailsEveryCallOfTheStore) {
  ASSERT_TRUE(SystemKeychain().Write("confab", "master.key",
                                     platform::crypto::EncodeBase64(std::string(16, 'k'))));
  auto store = New();
  const std::string message =
      "failed to load master key: invalid master key length: expected 32 bytes, got 16 bytes";
  // No file exists for open_1, yet the answer is the key's failure and not a missing item: the key
  // is loaded before the file is looked for.
  EXPECT_EQ(store->Get("confab", "open_1").error().Message(), message);
  // The keychain now holds a key of the right length, which a new store would accept. This store
  // keeps its first result and does not look again.
  ASSERT_TRUE(SystemKeychain().Write("confab", "master.key",
                                     platform::crypto::EncodeBase64(std::string(32, 'k'))));
  EXPECT_EQ(store->Set("confab", "open_1", "v").error().Message(), message)
      << "the first failure stays for the store's life";
}

TEST_F(CredentialStoreTest, MasterKeyFailuresNameTheirCause) {
  ASSERT_TRUE(SystemKeychain().Write("confab", "master.key", "not base64"));
  // "not base64" has 10 characters. The length is what the message names, although the blank is
  // not a base64 character either.
  EXPECT_EQ(New()->Get("confab", "a").error().Message(),
            "failed to load master key: failed to decode master key: invalid base64 length 10: "
            "not a multiple of 4");

  const std::string item = SystemKeychain().folder() + "/636f6e666162.6d61737465722e6b6579";
  ASSERT_TRUE(std::filesystem::remove(item));
  // A folder where the item's file belongs makes the read fail in a way that differs from a
  // missing item. The difference matters: on a missing item Set makes a new key, and doing so
  // after a mere read failure would leave the existing files unreadable.
  std::filesystem::create_directories(item);
  const auto failed = New()->Set("confab", "a", "v");
  EXPECT_EQ(failed.error().Message(),
            "failed to load master key: failed to read system Keychain: open " + item +
                ": not a regular file");
  EXPECT_FALSE(failed.error().IsNotFound()) << "a failure of the master key is no missing item";
}

TEST_F(CredentialStoreTest, AnExistingDataFolderIsRestricted) {
  std::filesystem::create_directories(Path("data"));
  // Set outright, because the mode create_directories gives depends on the umask of the process.
  ASSERT_EQ(::chmod(Path("data").c_str(), 0755), 0);
  StoreOne("open_1", "v");
  EXPECT_EQ(ModeOf(Path("data")), 0700u);
}

// One step to fail, the errno it fails with and the two ends of the message expected. The middle
// is left out because it holds the changing name of the temporary file.
struct WriteFaultCase {
  const char* name;
  ReplaceStep step;
  int error_number;
  std::string message_start;
  std::string message_end;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the bytes of the struct.
void PrintTo(const WriteFaultCase& c, std::ostream* out) { *out << c.name; }

class CredentialStoreFaultTest : public CredentialStoreTest,
                                 public ::testing::WithParamInterface<WriteFaultCase> {};

TEST_P(CredentialStoreFaultTest, AFailedWriteKeepsTheOldValue) {
  const WriteFaultCase& c = GetParam();
  StoreOne("open_1", "old value");
  // Capturing c by reference is sound, as the parameter outlives the store and the call to Set.
  auto store = New([&](ReplaceStep step) { return step == c.step ? c.error_number : 0; });
  auto written = store->Set("confab", "open_1", "new value");
  ASSERT_FALSE(written);
  const std::string& message = written.error().Message();
  EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start) << message;
  EXPECT_TRUE(message.ends_with(c.message_end)) << message;
  EXPECT_EQ(New()->Get("confab", "open_1").value(), "old value");
  // The whole folder is listed, so a temporary file left by the failed step would show up as a
  // third name. The listing has no fixed order, hence the sort.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Path("data"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"open_1.enc", "open_1.enc.lock"}));
}

// These are the steps up to and including the rename, after which the old value must still be
// there. A failed flush of the folder is not among them, since by then the new value is in place.
// The rename's message ends in .enc because it names the target last.
INSTANTIATE_TEST_SUITE_P(
    Steps, CredentialStoreFaultTest,
    ::testing::Values(WriteFaultCase{"write", ReplaceStep::kWrite, ENOSPC,
                                     "failed to write temp file: write ",
                                     ".tmp: No space left on device"},
                      WriteFaultCase{"sync", ReplaceStep::kSync, EIO,
                                     "failed to sync temp file: sync ", ".tmp: Input/output error"},
                      WriteFaultCase{"close", ReplaceStep::kClose, EIO,
                                     "failed to close temp file: close ",
                                     ".tmp: Input/output error"},
                      WriteFaultCase{"rename", ReplaceStep::kRename, EXDEV,
                                     "failed to atomically replace encrypted file: rename ",
                                     ".enc: Invalid cross-device link"}),
    [](const auto& info) { return std::string(info.param.name); });

// A prepared write holds the file's lock from the start and has found room for the file before
// its value is known; a folder without room fails it with the write's own error, and neither
// leaves a file behind.
TEST_F(CredentialStoreTest, APreparedWriteHoldsTheLockAndHasFoundRoom) {
  StoreOne("open_1", "old value");
  // A wait of zero, so that an attempt on a held lock fails at once and the test does not sit
  // through the usual timeout.
  const auto quick =
      filelock::LockWait{std::chrono::milliseconds(0), std::chrono::milliseconds(10)};
  // A probe for the lock. The result lives only as long as the expression that tests it, so a
  // successful probe lets go of the lock again and does not block the PrepareSet further down.
  const auto lock = [&] {
    return filelock::Acquire(context::Context::Background(), EncFile("open_1") + ".lock", quick);
  };
  {
    // No handle to the store is kept, so the pending write has to carry what Store needs. It also
    // keeps the lock until the end of this block.
    auto pending = New()->PrepareSet("confab", "open_1");
    ASSERT_TRUE(pending) << pending.error().Message();
    EXPECT_FALSE(lock());
    ASSERT_TRUE((*pending)->Store("new value"));
  }
  // The lock is free again only because the pending write was destroyed at the brace above.
  EXPECT_TRUE(lock());
  EXPECT_EQ(New()->Get("confab", "open_1").value(), "new value");

  // The fault hits in PrepareSet, before there is a value to store. A caller can thus learn of a
  // full disk before it does something it cannot repeat.
  auto full = New([](ReplaceStep step) {
                return step == ReplaceStep::kWrite ? ENOSPC : 0;
              })->PrepareSet("confab", "open_1");
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().Message().starts_with("failed to write temp file: write " +
                                                 Path("data/.open_1.enc-")))
      << full.error().Message();
  EXPECT_TRUE(full.error().Message().ends_with(".tmp: No space left on device"));
  // The failed call has let go of the lock, so a later attempt is not shut out.
  EXPECT_TRUE(lock());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Path("data"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"open_1.enc", "open_1.enc.lock"}));
}

class DataDirTest : public ::testing::Test {
 protected:
  testing::ScopedEnv env_;
};

TEST_F(DataDirTest, ComesFromTheEnvironmentElseTheHomeFolder) {
  const struct {
    const char* name;
    // nullopt unsets the variable and "" sets it to empty. The table mixes the two to show that an
    // empty value counts as not set for each of the three: an empty HOME gives the same warning as
    // none, and an empty TMPDIR leads to /tmp.
    std::optional<std::string> data_dir, home, tmpdir;
    std::string want;
    std::string warning;
  } cases[] = {
      {"configured", "/srv/data", "/home/u", std::nullopt, "/srv/data", ""},
      {"empty setting", "", "/home/u", std::nullopt, "/home/u/Library/Application Support/confab",
       ""},
      {"no home", std::nullopt, "", "/var/tmp", "/var/tmp/Library/Application Support/confab",
       "warning: unable to determine home directory: HOME is not set, falling back to temp dir\n"},
      {"no home, no TMPDIR", std::nullopt, std::nullopt, "",
       "/tmp/Library/Application Support/confab",
       "warning: unable to determine home directory: HOME is not set, falling back to temp dir\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The three variables are set on each pass, so nothing carries over from the row before.
    env_.Set("CONFAB_CLI_DATA_DIR", c.data_dir);
    env_.Set("HOME", c.home);
    env_.Set("TMPDIR", c.tmpdir);
    ::testing::internal::CaptureStderr();
    // Only a path is computed, so the folders named in the table need not exist.
    EXPECT_EQ(GetDataDir(), c.want);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);
  }
}

// A write killed at its rename, in a child process: the temporary file it leaves holds a whole
// sealed value, which the rename never committed.
bool SetKilledAtTheRename(const std::string& account, const std::string& value) {
  // Forked so that the kill ends the child alone, while the files it wrote stay for the parent to
  // look at.
  const pid_t child = ::fork();
  if (child == 0) {
    (void)New([](ReplaceStep step) {
      // SIGKILL cannot be caught, so no destructor or cleanup code gets to remove the temporary
      // file. This stands in for a crash or a power cut better than a returned errno, after which
      // the store tidies up.
      if (step == ReplaceStep::kRename) ::raise(SIGKILL);
      return 0;
    })->Set("confab", account, value);
    ::_exit(0);
  }
  int status = 0;
  // True only if the signal ended the child. One that failed earlier or got past the rename
  // reaches _exit(0) and gives false, as does a fork that failed.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

// The names come in no fixed order, so callers count them or look at a single one.
std::vector<std::string> LeftTemporaries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

TEST_F(CredentialStoreTest, WhatAWriteKilledAtItsRenameLeftGoesWithTheNextWriteOfItsFile) {
  StoreOne("open_1", "old");
  StoreOne("open_2", "other");
  for (const std::string account : {"open_1", "open_2"}) {
    ASSERT_TRUE(SetKilledAtTheRename(account, "renewed"));
  }
  ASSERT_EQ(LeftTemporaries(Path("data")).size(), 2u);
  EXPECT_EQ(New()->Get("confab", "open_1").value(), "old") << "the rename is the commit";

  // Taking a file's lock to write it tidies that file's temporaries only.
  {
    auto pending = New()->PrepareSet("confab", "open_1");
    ASSERT_TRUE(pending);
    // The one left belongs to open_2. The pending write shows no temporary file of its own at this
    // point, or there would be two.
    EXPECT_EQ(LeftTemporaries(Path("data")).size(), 1u);
  }
  // Leaves a new temporary file for open_1, so that a plain Set is seen to tidy up as PrepareSet
  // did.
  ASSERT_TRUE(SetKilledAtTheRename("open_1", "renewed"));
  ASSERT_TRUE(New()->Set("confab", "open_1", "new"));
  const std::vector<std::string> left = LeftTemporaries(Path("data"));
  ASSERT_EQ(left.size(), 1u);
  // The first 12 characters are the fixed part of the name; what follows the dash varies.
  EXPECT_EQ(left[0].substr(0, 12), ".open_2.enc-");

  // The sign-out's sweep takes the rest, under each file's lock, and names it.
  std::vector<std::string> removed;
  // The argument is filled with full paths, where LeftTemporaries gives bare file names.
  ASSERT_TRUE(New()->RemoveLeftTemporaries(removed));
  EXPECT_EQ(removed, std::vector<std::string>{Path("data/" + left[0])});
  EXPECT_EQ(LeftTemporaries(Path("data")), std::vector<std::string>{});
  EXPECT_EQ(New()->Get("confab", "open_2").value(), "other");
}

// A file's temporaries are its writers': while another process holds the file's lock, the sweep
// leaves them and names the lock it could not take.
TEST_F(CredentialStoreTest, TheSweepLeavesTheTemporariesOfAFileWhoseLockIsHeld) {
  StoreOne("open_1", "old");
  ASSERT_TRUE(SetKilledAtTheRename("open_1", "renewed"));
  // Held by this very process. The lock keeps out a second acquire here as well, so the test needs
  // no child to hold it.
  auto held = filelock::Acquire(context::Context::Background(), EncFile("open_1") + ".lock");
  ASSERT_TRUE(held);
  // The sweep waits five seconds for the lock before it gives up, and the guard has to leave room
  // for that.
  platform::fs::HangGuard guard(60);
  std::vector<std::string> removed;
  auto swept = New()->RemoveLeftTemporaries(removed);
  ASSERT_FALSE(swept);
  // The list stays empty on failure, so it names only what has really gone.
  EXPECT_EQ(removed, std::vector<std::string>{});
  EXPECT_EQ(swept.error().Message(),
            "failed to remove temp file: file lock timeout (5s): " + EncFile("open_1") + ".lock");
  EXPECT_EQ(LeftTemporaries(Path("data")).size(), 1u);
}

// Sorted, so that two listings of one folder can be compared directly.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A data folder shared with other files: the sweeps take only files of the store's own naming
// (an account's file whose name is an account name, the temporaries of such files and of the
// storage check), regular files and links (as links), and make no file while at it.
TEST_F(CredentialStoreTest, TheSweepsRemoveOnlyTheStoresOwnFiles) {
  StoreOne("open_1", "session");
  ASSERT_TRUE(SetKilledAtTheRename("open_1", "renewed"));
  const std::string killed = LeftTemporaries(Path("data")).at(0);
  // These were planted without lock files, so the sweeps meet files of the store's naming that
  // have no .lock beside them.
  const std::vector<std::string> planted_ours = {"open_2.enc", ".open_3.enc-Ab12Cd.tmp",
                                                 ".storage-probe.enc-Zz9Yy8.tmp"};
  for (const auto& name : planted_ours) WriteBytes(Path("data/" + name), "sealed");
  // Near misses of the naming: a blank or a dot in the account part, no account at all, a
  // different ending, or more text after .enc. A looser match would delete a user's files.
  const std::vector<std::string> foreign = {
      "my backup.enc", "notes.txt", "a.b.enc", ".enc", ".my backup.enc-Ab12Cd.tmp",
      "open_1.enc.bak"};
  for (const auto& name : foreign) WriteBytes(Path("data/" + name), "user's");
  WriteBytes(Path("target"), "kept");
  // Removing this entry must delete the link and leave its target alone; the target's contents are
  // read back at the end.
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("data/link_1.enc").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("data/dir_1.enc").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(Path("data/dir.enc").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(Path("data/pipe_1.enc").c_str(), 0600), 0);

  std::vector<std::string> removed;
  ASSERT_TRUE(New()->RemoveLeftTemporaries(removed));
  std::vector<std::string> left;
  // The same list is passed on, so it gathers the temporaries from the first call and the values
  // from this one. Entries that cannot be values go into left, and the call still succeeds.
  ASSERT_TRUE(New()->RemoveAll("confab", "", removed, left));
  std::sort(removed.begin(), removed.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{Path("data/dir.enc"), Path("data/dir_1.enc"),
                                            Path("data/pipe_1.enc")}))
      << "each entry at a session's name that is not a file or a link is named";
  std::vector<std::string> expected = {Path("data/" + killed), Path("data/open_1.enc"),
                                       Path("data/link_1.enc")};
  for (const auto& name : planted_ours) expected.push_back(Path("data/" + name));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);

  std::vector<std::string> kept = foreign;
  // open_1.enc.lock comes from the first write. The absence of lock files for open_2 and link_1
  // shows that the sweeps make none.
  for (const char* name : {"dir.enc", "dir_1.enc", "pipe_1.enc", "open_1.enc.lock"}) {
    kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Entries(Path("data")), kept) << "no new lock file, nothing foreign removed";
  EXPECT_EQ(platform::fs::ReadFile(Path("target")).value(), "kept");

  // Reported as missing, in line with Get and Remove on an unknown account, and the folder is not
  // touched.
  auto gone = New()->Remove("confab", "dir_1");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().IsNotFound()) << "a folder at an account's name holds no value";
  EXPECT_TRUE(std::filesystem::is_directory(Path("data/dir_1.enc")));
}

// The storage check makes room under a name no account can have, and leaves nothing.
TEST_F(CredentialStoreTest, TheStorageCheckLeavesNothing) {
  StoreOne("open_1", "session");
  const std::vector<std::string> before = Entries(Path("data"));
  ASSERT_TRUE(New()->CheckStorage());
  // Comparing the full listing catches a stray lock file as well as a stray temporary one.
  EXPECT_EQ(Entries(Path("data")), before);
  // If this were an account name, the check could collide with a real account's file.
  EXPECT_FALSE(IsAccountName("storage-probe"));
}

// First runs that start at once make one master key between them: each value sealed by any of
// them opens afterwards.
TEST_F(CredentialStoreTest, FirstRunsAtOnceShareOneMasterKey) {
  constexpr int kRuns = 8;
  // A starting gate: the children block on reading the pipe, and nothing is ever written to it.
  // The end of file that follows the last close of the write end lets them go together.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(start[1]);
      // The child has closed its own copy of the write end first. If it kept that copy open, the
      // read would never see the end of the file and the children would wait forever.
      char byte = 0;
      (void)!::read(start[0], &byte, 1);  // all go at once when the pipe closes
      const std::string account = "open_" + std::to_string(run);
      ::_exit(New()->Set("confab", account, "value " + account) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  // The children have to finish before anything is read back. Their exit status tells whether Set
  // succeeded, since a failed expectation inside a child would not reach the parent.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int opened = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string account = "open_" + std::to_string(run);
    auto value = New()->Get("confab", account);
    // Had two runs made different keys, the values sealed under the one that was overwritten would
    // fail to open, and the count would be below 8 although each Set had reported success.
    if (value && *value == "value " + account) ++opened;
  }
  EXPECT_EQ(opened, kRuns);
}

}  // namespace
}  // namespace confab::internal::core::keychain
