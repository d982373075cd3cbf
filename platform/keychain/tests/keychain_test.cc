/*
 * Checks the keychain against real files in a temporary folder, from both sides: through its own
 * calls, and by placing or inspecting the files behind it. The fixture points a Keychain at the
 * "keys" subfolder, which does not exist until a write or a helper makes it. Cases cover the
 * stored encoding, file modes, the error kinds and the unreadable mark, entries that are not
 * regular files, name separation, and how the environment selects the folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/crypto/digest.h"
#include "platform/fs/tests/hang_guard.h"
#include "platform/fs/tests/temp_folder.h"
#include "platform/keychain/keychain.h"

namespace platform::keychain {
namespace {

class KeychainTest : public fs::TempFolderTest {
 protected:
  // Builds the path separately from Keychain::ItemPath, so a change to the naming scheme there
  // makes these tests fail instead of silently moving stored items.
  std::string ItemFile(std::string_view service, std::string_view account) const {
    return Path("keys/" + crypto::EncodeHex(service) + "." + crypto::EncodeHex(account));
  }
  // Goes round Keychain::Write to place raw text, which allows hex, unmarked and malformed items
  // that Write does not produce.
  void Store(std::string_view service, std::string_view account, const std::string& text) {
    std::filesystem::create_directories(Path("keys"));
    std::ofstream(ItemFile(service, account), std::ios::binary) << text;
  }
  // Keychain has no default constructor, so an empty folder holds the place until SetUp assigns
  // the real one.
  Keychain keychain_{""};
  void SetUp() override {
    fs::TempFolderTest::SetUp();
    keychain_ = Keychain(Path("keys"));
  }
};

// Sets (or, for nullptr, clears) an environment variable until the end of the scope.
class ScopedVariable {
 public:
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. Only the pointer to the name is kept, so the name must outlive this object; the
  // tests pass literals.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Masks off the file type bits, leaving the permission, set-id and sticky bits to compare. It
// follows links.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST_F(KeychainTest, WritesInItsOwnEncodingAndReadsBack) {
  // The explicit length of 9 keeps the bytes after the embedded NUL (3 + 1 + 5); without it the
  // string would end at "any".
  const std::string value("any\0bytes", 9);
  ASSERT_TRUE(keychain_.Write("app", "master.key", value));
  EXPECT_EQ(keychain_.Read("app", "master.key").value(), value);

  std::ifstream file(ItemFile("app", "master.key"), std::ios::binary);
  std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Nine bytes encode to twelve characters without padding, and "AGJ5" in the middle carries the
  // NUL.
  EXPECT_EQ(stored, "base64:YW55AGJ5dGVz");
  EXPECT_EQ(ModeOf(Path("keys")), 0700u);
  EXPECT_EQ(ModeOf(ItemFile("app", "master.key")), 0600u);

  // A second write to the same item must replace the value rather than fail or append.
  ASSERT_TRUE(keychain_.Write("app", "master.key", "second"));
  EXPECT_EQ(keychain_.Read("app", "master.key").value(), "second");
}

TEST_F(KeychainTest, ReadsEveryStoredForm) {
  const struct {
    const char* name;
    std::string stored;
    std::string value;
  } cases[] = {
      {"base64 marker", "base64:aGk=", "hi"},
      {"hex marker", "hex:6869", "hi"},
      {"no marker", "aGk=", "aGk="},
      {"empty", "", ""},
  };
  // Every case reuses one item. The unmarked case holds the same "aGk=" as the base64 case, so
  // only the marker decides whether it is decoded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store("svc", "acct", c.stored);
    auto read = keychain_.Read("svc", "acct");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, c.value);
  }
}

TEST_F(KeychainTest, NotFoundIsToldApartFromOtherFailures) {
  auto missing = keychain_.Read("app", "master.key");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::kNotFound);

  EXPECT_FALSE(missing.error().unreadable_item);

  // The marker is recognised but "zz" is not hex, so the failure comes from decoding, after the
  // file itself was read.
  Store("svc", "acct", "hex:zz");
  auto malformed = keychain_.Read("svc", "acct");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().kind, ErrorKind::kFailed);
  EXPECT_TRUE(malformed.error().unreadable_item);

  // A folder now stands at the item's own path, so the read fails on the entry and not on the way
  // to it.
  std::filesystem::create_directories(ItemFile("svc", "folder"));
  auto unreadable = keychain_.Read("svc", "folder");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::kFailed);
  EXPECT_TRUE(unreadable.error().unreadable_item);

  // A keychain folder that is a file is no fault of any item in it.
  std::ofstream(Path("not-a-folder")) << "x";
  // The item's path runs through a regular file, so the lookup fails before any item is reached.
  auto unreachable = Keychain(Path("not-a-folder")).Read("svc", "acct");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, ErrorKind::kFailed);
  EXPECT_FALSE(unreachable.error().unreadable_item);
}

// An item is read only from a regular file of the user's own, opened once: a link placed at
// its path is not followed and a named pipe does not block the read.
TEST_F(KeychainTest, AnItemThatIsNotARegularFileIsRefusedAtOnce) {
  fs::HangGuard guard;
  Store("svc", "real", "base64:aGk=");
  // The link leads to a valid item, so a read that followed it would succeed with "hi" and fail
  // the test.
  ASSERT_EQ(::symlink(ItemFile("svc", "real").c_str(), ItemFile("svc", "linked").c_str()), 0);
  // Nothing opens the write end, so a plain blocking open for reading would wait here without end.
  ASSERT_EQ(::mkfifo(ItemFile("svc", "piped").c_str(), 0600), 0);
  for (const char* account : {"linked", "piped"}) {
    SCOPED_TRACE(account);
    auto read = keychain_.Read("svc", account);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ErrorKind::kFailed);
    EXPECT_EQ(read.error().message, "open " + ItemFile("svc", account) + ": not a regular file");
    EXPECT_TRUE(read.error().unreadable_item);
  }
}

// An item whose file became something else is still removed, and a link goes without its
// target.
TEST_F(KeychainTest, RemovesAnItemWhateverItsFileHasBecome) {
  Store("svc", "kept", "base64:aGk=");
  Store("svc", "plain", "base64:aGk=");
  ASSERT_EQ(::symlink(ItemFile("svc", "kept").c_str(), ItemFile("svc", "linked").c_str()), 0);
  ASSERT_EQ(::mkfifo(ItemFile("svc", "piped").c_str(), 0600), 0);
  std::filesystem::create_directories(ItemFile("svc", "folder"));
  for (const char* account : {"plain", "linked", "piped", "folder"}) {
    SCOPED_TRACE(account);
    EXPECT_TRUE(keychain_.Remove("svc", account));
    // symlink_status looks at the entry itself; a status that follows links would describe the
    // target of "linked" instead.
    EXPECT_EQ(std::filesystem::symlink_status(ItemFile("svc", account)).type(),
              std::filesystem::file_type::not_found);
  }
  // "kept" is the link's target, so reading it shows that only the link was removed.
  EXPECT_EQ(keychain_.Read("svc", "kept").value(), "hi");

  auto missing = keychain_.Remove("svc", "plain");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::kNotFound);

  // Only an empty folder can be removed; one with content has to fail and keep its entry.
  std::filesystem::create_directories(ItemFile("svc", "full") + "/inside");
  auto full = keychain_.Remove("svc", "full");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, ErrorKind::kFailed);
  EXPECT_EQ(full.error().message, "remove " + ItemFile("svc", "full") + ": Directory not empty");
}

TEST_F(KeychainTest, ServiceAndAccountNameDistinctItems) {
  // Joined as plain text with a dot, the first two pairs would both be "a.b.c". In hex they are
  // "61.622e63" and "612e62.63", so neither write replaces the other.
  ASSERT_TRUE(keychain_.Write("a", "b.c", "first"));
  ASSERT_TRUE(keychain_.Write("a.b", "c", "second"));
  ASSERT_TRUE(keychain_.Write("a", "../c", "third"));
  EXPECT_EQ(keychain_.Read("a", "b.c").value(), "first");
  EXPECT_EQ(keychain_.Read("a.b", "c").value(), "second");
  EXPECT_EQ(keychain_.Read("a", "../c").value(), "third");
  // "c" would lie beside the keys folder, so its absence shows that "../" in an account did not
  // lead out.
  EXPECT_FALSE(std::filesystem::exists(Path("c")));
}

TEST_F(KeychainTest, AnExistingFolderIsRestrictedOnWrite) {
  std::filesystem::create_directories(Path("keys"));
  // The mode is set explicitly because the one a new folder gets depends on the umask.
  ASSERT_EQ(::chmod(Path("keys").c_str(), 0755), 0);
  ASSERT_TRUE(keychain_.Write("app", "master.key", "k"));
  EXPECT_EQ(ModeOf(Path("keys")), 0700u);
}

TEST_F(KeychainTest, TheCurrentUsersKeychainLivesInTheDataFolder) {
  const struct {
    const char* name;
    const char* home;      // nullptr: unset
    const char* xdg_data;  // nullptr: unset
    std::string folder;    // empty: refused
  } cases[] = {
      {"home data folder", "/h", nullptr, "/h/.local/share/keys"},
      {"data folder set", "/h", "/d", "/d/keys"},
      {"empty data folder", "/h", "", "/h/.local/share/keys"},
      {"relative data folder", "/h", "rel", "/h/.local/share/keys"},
      {"data folder without home", nullptr, "/d", "/d/keys"},
      {"no home", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are scoped to one pass of the loop, so each case starts from the process's
    // original environment. An empty or relative XDG_DATA_HOME must act as if it were unset.
    ScopedVariable home("HOME", c.home);
    ScopedVariable data("XDG_DATA_HOME", c.xdg_data);
    auto keychain = Keychain::ForCurrentUser("keys");
    if (c.folder.empty()) {
      ASSERT_FALSE(keychain);
      EXPECT_EQ(keychain.error().message, "HOME is not set");
    } else {
      ASSERT_TRUE(keychain);
      EXPECT_EQ(keychain->folder(), c.folder);
    }
  }
}

}  // namespace
}  // namespace platform::keychain
