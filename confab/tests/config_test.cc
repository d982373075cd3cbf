/*
 * Exercises the store of sessions and agent records, and the locks around it, on real files. A
 * save puts the session, encrypted, under data and then names it in config.json as the active one;
 * a read follows that name back unless a cached record answers first, and ResetCache forces the
 * longer way. The lock tests deal with two files: a mark that a sign-in takes first and the token
 * lock it takes second. That order lets a waiter tell a sign-in from any other holder.
 */
#include "confab/internal/config/config.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "confab/internal/config/token_lock.h"
#include "confab/internal/core/keychain/keychain.h"
#include "confab/tests/local_store_fixture.h"
#include "confab/tests/lock_holder.h"
#include "confab/tests/shared_home.h"
#include "platform/fs/fs.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::internal::config {
namespace {

// The status starts zeroed, so after a failed stat the result is 0 and the caller's comparison
// fails as well, beside the failure reported here.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

class ConfigTest : public testing::LocalStoreTest {
 protected:
  // Makes the folder itself, since a test may plant a file before any save has run. An existing
  // file is replaced whole, which lets table cases overwrite each other's text.
  void WriteConfigFile(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(Path("config"));
    std::ofstream(Path("config/" + name), std::ios::binary) << text;
  }
  std::string ReadConfigFile(const std::string& name) {
    return platform::fs::ReadFile(Path("config/" + name)).value();
  }
  // Sets three fields and leaves the others at their defaults; the stored JSON checked below
  // therefore has exactly three members. The expiry is a fixed number, so that the text can be
  // compared.
  static std::shared_ptr<UserConfig> Session(const std::string& open_id) {
    auto user = std::make_shared<UserConfig>();
    user->OpenId = open_id;
    user->AccessToken = "access";
    user->Expires = 1700000000;
    return user;
  }
};

TEST_F(ConfigTest, PathsLieInTheConfiguredFolderElseInTheHomeFolder) {
  EXPECT_EQ(GetConfigDir(), Path("config"));
  EXPECT_EQ(GetConfigPath(), Path("config/config.json"));
  EXPECT_EQ(GetAgentConfigPath(), Path("config/agent.json"));
  EXPECT_EQ(GetTokenLockPath(), Path("config/token.lock"));
  // An empty value counts as no setting: the result is the home folder's .confab, not an empty
  // path.
  env_.Set("CONFAB_CLI_CONFIG_DIR", "");
  EXPECT_EQ(GetConfigDir(), testing::SharedHome::Path() + "/.confab");
}

TEST_F(ConfigTest, SavedSessionsAreStoredEncryptedAndMadeActive) {
  auto user = Session("open_1");
  ASSERT_TRUE(SaveUserConfig(user));
  // The metadata holds just the id. The session is read back below through the keychain, under the
  // service "confab" and the open id as account.
  EXPECT_EQ(ReadConfigFile("config.json"), "{\n  \"active_open_id\": \"open_1\"\n}");
  EXPECT_EQ(ModeOf(Path("config")), 0700u);
  EXPECT_EQ(ModeOf(Path("config/config.json")), 0600u);
  EXPECT_EQ(core::keychain::New()->Get("confab", "open_1").value(),
            "{\"open_id\":\"open_1\",\"access_token\":\"access\",\"expires\":1700000000}");

  EXPECT_EQ(GetUserConfig().value(), user) << "the saved record itself is cached";
  // Until here a read returned the very object that was saved. With the cache dropped, the next
  // read has to decrypt the stored file, so it gives a different object with equal fields, which
  // is then cached in its turn.
  ResetCache();
  auto read = GetUserConfig().value();
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read, user);
  EXPECT_EQ(read->OpenId, "open_1");
  EXPECT_EQ(read->AccessToken, "access");
  EXPECT_EQ(read->Expires, 1700000000);
  EXPECT_EQ(GetUserConfig().value(), read);
}

TEST_F(ConfigTest, NobodyIsSignedInWithoutAnActiveStoredSession) {
  const struct {
    const char* name;
    std::optional<std::string> config_json;
  } cases[] = {
      {"no config.json", std::nullopt},
      {"no active open id", "{}"},
      {"no encrypted file", "{\"active_open_id\": \"open_2\"}"},
  };
  // The order matters: the first case needs a folder without config.json, and the later ones leave
  // one behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.config_json) WriteConfigFile("config.json", *c.config_json);
    auto user = GetUserConfig();
    ASSERT_TRUE(user) << user.error().Message();
    // Being signed out is a success that carries a null pointer, so callers have to check the
    // pointer as well as the result.
    EXPECT_EQ(*user, nullptr);
  }
}

TEST_F(ConfigTest, UnreadableStoredStateFailsWithItsCode) {
  // Stored through the keychain, this text decrypts properly and fails only as JSON, which gives
  // code 1003. The file written below it is 9 bytes long and fails earlier, at decryption, with
  // code 1002.
  ASSERT_TRUE(core::keychain::New()->Set("confab", "garbled", "not json"));
  std::filesystem::create_directories(Path("data"));
  std::ofstream(Path("data/short.enc")) << "too short";
  const struct {
    const char* name;
    std::string config_json;
    std::int64_t code;
    std::string message;
  } cases[] = {
      {"config.json not JSON", "nope", 1002,
       "failed to load app metadata: failed to parse app metadata: parse error at line 1, column "
       "2: syntax error while parsing value - invalid literal; last read: 'no'"},
      {"open id with a full stop", "{\"active_open_id\": \"a.b\"}", 1002,
       "invalid OpenId in app metadata: invalid OpenId format (only letters, digits, "
       "underscores allowed): \"a.b\""},
      {"undecryptable session file", "{\"active_open_id\": \"short\"}", 1002,
       "failed to read encrypted config: ciphertext too short: length 9, minimum 28 bytes "
       "required"},
      {"session that is not JSON", "{\"active_open_id\": \"garbled\"}", 1003,
       "failed to parse user config: parse error at line 1, column 2: syntax error while parsing "
       "value - invalid literal; last read: 'no'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfigFile("config.json", c.config_json);
    // A failed read is not cached: each case gets the error of the file just written, not that of
    // the case before.
    auto user = GetUserConfig();
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error().Code(), c.code);
    EXPECT_EQ(user.error().Message(), c.message);
  }
}

TEST_F(ConfigTest, SaveRefusesMissingRecordsAndBadOpenIds) {
  const struct {
    const char* name;
    std::shared_ptr<UserConfig> user;
    std::string message;
  } cases[] = {
      {"no record", nullptr, "config cannot be nil"},
      {"empty open id", Session(""), "invalid OpenId: OpenId cannot be empty"},
      {"path in open id", Session("../x"),
       "invalid OpenId: invalid OpenId format (only letters, digits, underscores allowed): "
       "\"../x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = SaveUserConfig(c.user);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().Code(), 1000);
    EXPECT_EQ(saved.error().Message(), c.message);
  }
  // The checks come before any write, so a refused save has not even made the data folder. For
  // "../x" this also means that no path was built outside it.
  EXPECT_FALSE(std::filesystem::exists(Path("data")));
}

TEST_F(ConfigTest, ClearDeletesTheActiveSessionAndTheMetadata) {
  ASSERT_TRUE(SaveUserConfig(Session("open_1")));
  ASSERT_TRUE(ClearUserConfig());
  EXPECT_FALSE(std::filesystem::exists(Path("data/open_1.enc")));
  EXPECT_FALSE(std::filesystem::exists(Path("config/config.json")));
  // Without dropping the cache, this read would still return the session whose file has just been
  // deleted.
  EXPECT_EQ(GetUserConfig().value(), nullptr) << "the cache is dropped too";
  EXPECT_TRUE(ClearUserConfig()) << "a second clear finds nothing and succeeds";
}

TEST_F(ConfigTest, ClearWithMalformedMetadataDeletesOnlyTheMetadata) {
  ASSERT_TRUE(SaveUserConfig(Session("open_1")));
  // The active id can no longer be read, so the clear cannot tell which session file to delete and
  // leaves open_1.enc in place.
  WriteConfigFile("config.json", "{not json");
  ASSERT_TRUE(ClearUserConfig());
  EXPECT_TRUE(std::filesystem::exists(Path("data/open_1.enc")));
  EXPECT_FALSE(std::filesystem::exists(Path("config/config.json")));
}

TEST_F(ConfigTest, AgentRecordsRoundTrip) {
  // A missing file is a success without a record, unlike the array at the end, which is valid JSON
  // of the wrong kind and fails.
  EXPECT_EQ(GetAgentConfig().value(), std::nullopt);
  ASSERT_TRUE(SaveAgentConfig(std::nullopt));
  EXPECT_EQ(ReadConfigFile("agent.json"), "{}");
  ASSERT_TRUE(SaveAgentConfig(AgentConfig{"", ""}));
  // Empty fields are left out, so a record of two empty strings is stored just like no record at
  // all.
  EXPECT_EQ(ReadConfigFile("agent.json"), "{}");
  ASSERT_TRUE(SaveAgentConfig(AgentConfig{"helper", "m<1>"}));
  EXPECT_EQ(ReadConfigFile("agent.json"),
            "{\n  \"agent\": \"helper\",\n  \"model\": \"m\\u003c1\\u003e\"\n}");
  auto agent = GetAgentConfig().value();
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->Agent, "helper");
  EXPECT_EQ(agent->Model, "m<1>");

  WriteConfigFile("agent.json", "[1]");
  EXPECT_EQ(GetAgentConfig().error().Message(),
            "failed to parse agent config: expected an object, found an array");
}

// A sign-in that gives up storing its session removes the session file only when its own save
// wrote it: a file an earlier run left, which the failed save never replaced, stays.
TEST_F(ConfigTest, AFailedSaveRemovesOnlyTheSessionFileItWrote) {
  // The lock file lies in the config folder, so the folder has to exist before the lock can be
  // taken. The lock is then held across both saves.
  ASSERT_TRUE(platform::fs::MakeFolders(GetConfigDir(), 0700));
  auto held = AcquireTokenLock(context::Context::Background());
  ASSERT_TRUE(held);
  ASSERT_TRUE(platform::fs::MakeFolders(Path("data"), 0700));
  std::ofstream(Path("data/open_1.enc"), std::ios::binary) << "left by an earlier run";
  {
    auto save = PrepareSessionSave(std::nullopt);
    ASSERT_TRUE(save);
    // No file may grow: the save's write of its temporary file fails.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // A write past the size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error that Save can report.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops to 0. The hard limit stays, because an ordinary process could not
    // raise it again afterwards.
    const struct rlimit none = {0, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    // The limit and the signal are put back before anything is asserted: a failed ASSERT returns
    // at once and would leave the rest of the program unable to write files.
    auto saved = save->Save(Session("open_1"));
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);
    ASSERT_FALSE(saved);
    auto abandoned = save->Abandon(*Session("open_1"));
    ASSERT_TRUE(abandoned);
    EXPECT_FALSE(*abandoned);
    EXPECT_EQ(platform::fs::ReadFile(Path("data/open_1.enc")).value_or(""),
              "left by an earlier run");
  }
  {
    auto save = PrepareSessionSave(std::nullopt);
    ASSERT_TRUE(save);
    // "config.json" cannot be replaced once the session file is written.
    std::filesystem::create_directories(Path("config/config.json/inside"));
    // A folder with something in it cannot be replaced by a file. By then the session file has
    // taken the place of the earlier one, so Abandon owns it, deletes it and returns true.
    ASSERT_FALSE(save->Save(Session("open_1")));
    auto abandoned = save->Abandon(*Session("open_1"));
    ASSERT_TRUE(abandoned);
    EXPECT_TRUE(*abandoned);
    EXPECT_FALSE(std::filesystem::exists(Path("data/open_1.enc")));
  }
}

// A token lock that stays held past the wait: a sign-in's is named as such, anything else's times
// out as a lock does.
TEST_F(ConfigTest, AWaitOnTheTokenLockNamesASignInInProgress) {
  ASSERT_TRUE(platform::fs::MakeFolders(GetConfigDir(), 0700));
  const core::filelock::LockWait brief{std::chrono::milliseconds(100),
                                       std::chrono::milliseconds(10)};
  const context::Context ctx = context::Context::Background();
  const std::string sign_in_holds =
      "a sign-in in progress holds " + GetTokenLockPath() + "; finish it or stop it first";
  {
    auto token = core::filelock::Acquire(ctx, GetTokenLockPath());
    ASSERT_TRUE(token);
    // The second call takes the mark before it waits for the token lock. Its own mark must not be
    // taken for another sign-in, so it reports the plain timeout too, and gives the mark back for
    // the block below.
    for (auto wait :
         {AcquireTokenLock(ctx, brief).error(), AcquireSignInLocks(ctx, brief).error()}) {
      EXPECT_EQ(wait.Message(), "file lock timeout (100ms): " + GetTokenLockPath());
    }
  }
  {
    auto sign_in = AcquireSignInLocks(ctx, brief);
    ASSERT_TRUE(sign_in);
    for (auto wait :
         {AcquireTokenLock(ctx, brief).error(), AcquireSignInLocks(ctx, brief).error()}) {
      EXPECT_EQ(wait.Message(), sign_in_holds);
      // The wording differs, but the timeout detail is still attached, so code that looks for it
      // treats both kinds of wait alike.
      EXPECT_NE(wait.FindDetail<core::filelock::LockTimedOut>(), nullptr);
    }
  }
  EXPECT_TRUE(AcquireTokenLock(ctx, brief)) << "both end with their holder";
}

// A sign-in holds its mark before it takes the token lock: one that waits behind another
// sign-in's mark has not taken the token lock, and a waiter sees a sign-in in progress all along.
TEST_F(ConfigTest, ASignInTakesItsMarkBeforeTheTokenLock) {
  ASSERT_TRUE(platform::fs::MakeFolders(GetConfigDir(), 0700));
  const core::filelock::LockWait brief{std::chrono::milliseconds(100),
                                       std::chrono::milliseconds(10)};
  const context::Context ctx = context::Context::Background();
  // Just the mark is held here. The token lock is free, and still the error speaks of a sign-in
  // holding it.
  testing::LockHolder other_sign_in(GetSignInLockPath());
  ASSERT_TRUE(other_sign_in.locked());
  auto second = AcquireSignInLocks(ctx, brief);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(),
            "a sign-in in progress holds " + GetTokenLockPath() + "; finish it or stop it first");
  EXPECT_TRUE(core::filelock::Acquire(ctx, GetTokenLockPath(), brief))
      << "the second sign-in never held the token lock";
}

// A stress of the order of a sign-in's locks: another process signs in and out again and again
// while this one takes the mark whenever it is free; with the mark in hand, the token lock is
// free every time, so a waiter that finds the mark free is never waiting on a sign-in.
TEST_F(ConfigTest, ASignInNeverHoldsTheTokenLockWithoutItsMark) {
  ASSERT_TRUE(platform::fs::MakeFolders(GetConfigDir(), 0700));
  constexpr int kSignIns = 300;
  const pid_t child = ::fork();
  if (child == 0) {
    // The parent competes for the mark all the time, so the child waits up to a minute; a brief
    // wait could fail by chance.
    const core::filelock::LockWait patient{std::chrono::milliseconds(60000),
                                           std::chrono::milliseconds(1)};
    for (int i = 0; i < kSignIns; ++i) {
      // The locks live in a temporary and are released as soon as the condition is evaluated. The
      // child leaves through _exit, so it does not run the test program's exit handlers a second
      // time.
      if (!AcquireSignInLocks(context::Context::Background(), patient)) ::_exit(1);
    }
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  auto mark = platform::fs::LockFile::Open(GetSignInLockPath());
  auto token = platform::fs::LockFile::Open(GetTokenLockPath());
  ASSERT_TRUE(mark && token);
  int checks = 0;
  int token_held_without_mark = 0;
  int status = 0;
  // With WNOHANG the call returns 0 while the child runs, so the checks go on until it ends and
  // its status is filled in.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (!mark->TryLockExclusive()) continue;
    ++checks;
    // Holding the mark keeps the child from starting a sign-in. A busy token lock would mean that
    // it was taken before the mark or kept after the mark was released.
    if (token->TryLockExclusive()) {
      token->Unlock();
    } else {
      ++token_held_without_mark;
    }
    mark->Unlock();
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every sign-in got its locks";
  EXPECT_EQ(token_held_without_mark, 0) << "of " << checks << " checks";
}

}  // namespace
}  // namespace confab::internal::config
