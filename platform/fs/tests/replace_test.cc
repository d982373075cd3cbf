#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/temp_folder.h"

namespace platform::fs {
namespace {

using ReplaceTest = TempFolderTest;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The targets of the temporaries one listing of `folder` finds, sorted.
std::vector<std::string> Targets(const std::string& folder) {
  std::vector<std::string> targets;
  const std::vector<LeftTemporary> left = ListLeftTemporaries(folder).value();
  for (const LeftTemporary& temporary : left) targets.push_back(temporary.target);
  std::sort(targets.begin(), targets.end());
  return targets;
}

TEST_F(ReplaceTest, CreatesThenReplacesWithTheModeAndNoLeftovers) {
  const std::string target = Path("config.json");
  ASSERT_TRUE(ReplaceFile(target, "one", 0600));
  EXPECT_EQ(ReadFile(target).value(), "one");
  ASSERT_TRUE(ReplaceFile(target, "two, longer", 0600));
  EXPECT_EQ(ReadFile(target).value(), "two, longer");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"config.json"});
}

TEST_F(ReplaceTest, TheTemporaryFileSitsBesideTheTargetUnderItsName) {
  const std::string target = Path("session.enc");
  std::string seen_temp;
  auto result = ReplaceFile(target, "secret", 0600, [&](ReplaceStep step) {
    if (step == ReplaceStep::kRename) {
      for (const std::string& name : Names(folder_)) seen_temp = name;
    }
    return 0;
  });
  ASSERT_TRUE(result);
  ASSERT_EQ(seen_temp.size(), std::string(".session.enc-XXXXXX.tmp").size());
  EXPECT_EQ(seen_temp.substr(0, 13), ".session.enc-");
  EXPECT_EQ(seen_temp.substr(seen_temp.size() - 4), ".tmp");
}

TEST_F(ReplaceTest, TheTemporaryNameCanBeChosen) {
  auto result = ReplaceFile(
      Path("entry"), "x", 0600,
      [](ReplaceStep step) { return step == ReplaceStep::kSync ? EIO : 0; },
      TempName{".cache-tmp-", ""});
  ASSERT_FALSE(result);
  const std::string start = Path(".cache-tmp-");
  EXPECT_EQ(result.error().temp_path.substr(0, start.size()), start);
  EXPECT_EQ(result.error().temp_path.size(), start.size() + 6);
  EXPECT_EQ(result.error().error.message,
            "sync " + result.error().temp_path + ": Input/output error");
}

TEST_F(ReplaceTest, AFixedTemporaryNameIsThePathWithTheSuffix) {
  const std::string target = Path("data.bin");
  std::ofstream(target + ".tmp") << "left over by an interrupted replacement, and long";
  std::vector<std::string> seen;
  auto result = ReplaceFile(
      target, "new", 0644,
      [&](ReplaceStep step) {
        if (step == ReplaceStep::kRename) seen = Names(folder_);
        return 0;
      },
      FixedTempName{".tmp"});
  ASSERT_TRUE(result);
  EXPECT_EQ(seen, (std::vector<std::string>{"data.bin.tmp"}));
  EXPECT_EQ(ReadFile(target).value(), "new");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"data.bin"});
}

TEST_F(ReplaceTest, AFixedTemporaryNameNeverWritesThroughALink) {
  const std::string target = Path("data.bin");
  std::ofstream(Path("precious")) << "kept";
  ASSERT_EQ(::symlink(Path("precious").c_str(), (target + ".tmp").c_str()), 0);
  auto result = ReplaceFile(target, "new", 0644, {}, FixedTempName{".tmp"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, ReplaceStep::kCreate);
  EXPECT_EQ(result.error().error_number, ELOOP);
  EXPECT_EQ(ReadFile(Path("precious")).value(), "kept");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"precious"}) << "the link is removed";
}

TEST_F(ReplaceTest, AWriteThatAcceptsNothingFailsWithoutAnErrorNumber) {
  auto result = ReplaceFile(Path("data.bin"), "some bytes", 0600, [](ReplaceStep step) {
    return step == ReplaceStep::kWrite ? kWroteNothing : 0;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, ReplaceStep::kWrite);
  EXPECT_EQ(result.error().error_number, 0);
  EXPECT_EQ(result.error().error.message,
            "write " + result.error().temp_path + ": no bytes written");
  EXPECT_TRUE(Names(folder_).empty());
}

struct FaultCase {
  const char* name;
  ReplaceStep step;
  int error_number;
  std::string message_start;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

struct NamingCase {
  const char* name;
  std::optional<TempNaming> naming;
};

void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.name; }

class ReplaceFaultTest : public TempFolderTest,
                         public ::testing::WithParamInterface<std::tuple<FaultCase, NamingCase>> {};

TEST_P(ReplaceFaultTest, AFailureHalfwayLeavesTheOldFileWholeAndNoTemporaryFile) {
  const auto& [c, temp] = GetParam();
  const std::string target = Path("config.json");
  ASSERT_TRUE(ReplaceFile(target, "old content", 0600));

  auto result = ReplaceFile(
      target, "new content that is longer", 0600,
      [&](ReplaceStep step) { return step == c.step ? c.error_number : 0; }, temp.naming);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, c.step);
  EXPECT_EQ(result.error().error.kind, ErrorKind::kFailed);
  EXPECT_EQ(result.error().error_number, c.error_number);
  EXPECT_EQ(result.error().error.message.substr(0, c.message_start.size()), c.message_start);
  EXPECT_EQ(ReadFile(target).value(), "old content");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"config.json"});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceFaultTest,
    ::testing::Combine(
        ::testing::Values(FaultCase{"create", ReplaceStep::kCreate, EACCES, "create temp file in "},
                          FaultCase{"write", ReplaceStep::kWrite, ENOSPC, "write "},
                          FaultCase{"sync", ReplaceStep::kSync, EIO, "sync "},
                          FaultCase{"close", ReplaceStep::kClose, EIO, "close "},
                          FaultCase{"open_folder", ReplaceStep::kOpenFolder, EMFILE,
                                    "open folder "},
                          FaultCase{"rename", ReplaceStep::kRename, EXDEV, "rename "}),
        ::testing::Values(NamingCase{"unique_name", std::nullopt},
                          NamingCase{"fixed_name", FixedTempName{".tmp"}})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Asked before each step, the seam sees the folder flushed last, once the new name is in place.
TEST_F(ReplaceTest, TheFolderIsFlushedAfterTheRename) {
  const std::string target = Path("config.json");
  ASSERT_TRUE(ReplaceFile(target, "old", 0600));
  std::vector<ReplaceStep> steps;
  std::string content_at_folder_flush;
  auto result = ReplaceFile(target, "new", 0600, [&](ReplaceStep step) {
    steps.push_back(step);
    if (step == ReplaceStep::kSyncFolder) content_at_folder_flush = ReadFile(target).value();
    return 0;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(steps,
            (std::vector<ReplaceStep>{ReplaceStep::kCreate, ReplaceStep::kWrite, ReplaceStep::kSync,
                                      ReplaceStep::kClose, ReplaceStep::kOpenFolder,
                                      ReplaceStep::kRename, ReplaceStep::kSyncFolder}));
  EXPECT_EQ(content_at_folder_flush, "new");
}

// A folder that may not be opened for its flush is replaced in as one that cannot be flushed.
TEST_F(ReplaceTest, AFolderRefusedForItsFlushIsReplacedInWithoutIt) {
  for (const auto& naming :
       {std::optional<TempNaming>{}, std::optional<TempNaming>{FixedTempName{".tmp"}}}) {
    SCOPED_TRACE(naming ? "fixed name" : "unique name");
    const std::string target = Path("config.json");
    ASSERT_TRUE(ReplaceFile(target, "old", 0600));
    auto result = ReplaceFile(
        target, "new", 0600,
        [](ReplaceStep step) { return step == ReplaceStep::kOpenFolder ? EACCES : 0; }, naming);
    ASSERT_TRUE(result) << result.error().error.message;
    EXPECT_EQ(ReadFile(target).value(), "new");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"config.json"});
  }
}

// The same with a real folder of write and search permission only. The permission check is made
// by a child under an unprivileged user when the tests run as root, which reads any folder.
TEST_F(ReplaceTest, AFolderWithoutReadPermissionIsReplacedIn) {
  const std::string target = Path("data.bin");
  ASSERT_TRUE(ReplaceFile(target, "old", 0644));
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0333), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kUnprivileged = 65534;
    if (::geteuid() == 0 && (::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0)) {
      ::_exit(2);
    }
    if (::access(folder_.c_str(), W_OK | X_OK) != 0) ::_exit(4);
    if (::opendir(folder_.c_str()) != nullptr) ::_exit(3);
    ::_exit(ReplaceFile(target, "new", 0644, {}, FixedTempName{".tmp"}) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the temporary folder is out of the user's reach";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no unprivileged user, 3: the folder could be read";
  EXPECT_EQ(ReadFile(target).value(), "new");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"data.bin"});
}

// The replacement has taken place, but is not known to be on disk: it is reported as failed.
TEST_F(ReplaceTest, AFailedFolderFlushFailsTheReplacement) {
  for (const auto& naming :
       {std::optional<TempNaming>{}, std::optional<TempNaming>{FixedTempName{".tmp"}}}) {
    SCOPED_TRACE(naming ? "fixed name" : "unique name");
    const std::string target = Path("config.json");
    auto result = ReplaceFile(
        target, "new", 0600,
        [](ReplaceStep step) { return step == ReplaceStep::kSyncFolder ? EIO : 0; }, naming);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, ReplaceStep::kSyncFolder);
    EXPECT_EQ(result.error().error_number, EIO);
    EXPECT_EQ(result.error().error.kind, ErrorKind::kFailed);
    EXPECT_EQ(result.error().error.message, "sync folder " + folder_ + "/: " + std::strerror(EIO));
    EXPECT_EQ(result.error().temp_path, "");
    EXPECT_EQ(ReadFile(target).value(), "new");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"config.json"});
  }
}

TEST_F(ReplaceTest, AMissingFolderFailsAtCreate) {
  auto result = ReplaceFile(Path("absent/config.json"), "x", 0600);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, ReplaceStep::kCreate);
  EXPECT_TRUE(result.error().error.IsNotFound());
}

// The check writes what a replacement would and keeps none of it: the target stays as it was,
// and a step that fails fails as that step of a replacement does.
TEST_F(ReplaceTest, CheckingAReplacementLeavesNothingBehind) {
  const std::string target = Path("session.enc");
  ASSERT_TRUE(ReplaceFile(target, "old", 0600));
  std::vector<ReplaceStep> steps;
  ASSERT_TRUE(CheckReplaceable(target, 8192, 0600, [&](ReplaceStep step) {
    steps.push_back(step);
    return 0;
  }));
  EXPECT_EQ(steps, (std::vector<ReplaceStep>{ReplaceStep::kCreate, ReplaceStep::kWrite,
                                             ReplaceStep::kSync}));
  EXPECT_EQ(ReadFile(target).value(), "old");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"session.enc"});

  for (ReplaceStep step : {ReplaceStep::kWrite, ReplaceStep::kSync}) {
    auto full = CheckReplaceable(target, 8192, 0600,
                                 [&](ReplaceStep at) { return at == step ? ENOSPC : 0; });
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().step, step);
    EXPECT_EQ(full.error().error_number, ENOSPC);
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"session.enc"});
  }

  auto missing = CheckReplaceable(Path("absent/session.enc"), 8192, 0600);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, ReplaceStep::kCreate);
  EXPECT_EQ(missing.error().error_number, ENOENT);
}

// A rename over a folder fails whether or not it holds entries: the check says so at once.
TEST_F(ReplaceTest, CheckingAReplacementOverAFolderFailsAtTheRename) {
  const std::string target = Path("session.enc");
  for (bool with_entries : {false, true}) {
    SCOPED_TRACE(with_entries ? "a folder with entries" : "an empty folder");
    std::filesystem::create_directories(with_entries ? target + "/inside" : target);
    auto refused = CheckReplaceable(target, 8192, 0600);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().step, ReplaceStep::kRename);
    EXPECT_EQ(refused.error().error_number, EISDIR);
    EXPECT_EQ(refused.error().error.message, "replace " + target + ": Is a directory");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"session.enc"});
    EXPECT_FALSE(ReplaceFile(target, "new", 0600)) << "the check tells what the rename does";
  }
}

// Replaces `path` in a child that is killed at the rename, as a kill -9 at that moment would;
// gives whether the child died of the kill.
bool ReplaceKilledAtTheRename(const std::string& path, const std::string& bytes) {
  const pid_t child = ::fork();
  if (child == 0) {
    (void)ReplaceFile(path, bytes, 0600, [](ReplaceStep step) {
      if (step == ReplaceStep::kRename) ::raise(SIGKILL);
      return 0;
    });
    ::_exit(0);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

TEST_F(ReplaceTest, AKillAtTheRenameLeavesATemporaryThatIsRemovedWhole) {
  const std::string target = Path("open_1.enc");
  ASSERT_TRUE(ReplaceFile(target, "old", 0600));
  ASSERT_TRUE(ReplaceKilledAtTheRename(target, "new"));
  const std::vector<std::string> left = Names(folder_);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].substr(0, 12), ".open_1.enc-");
  EXPECT_EQ(Targets(folder_), std::vector<std::string>{"open_1.enc"});

  ASSERT_TRUE(RemoveLeftTemporaries(target));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"open_1.enc"});
  EXPECT_EQ(ReadFile(target).value(), "old") << "the rename is the commit";
  EXPECT_EQ(Targets(folder_), std::vector<std::string>{});
}

// Only regular files of the naming of the target's own replacements go.
TEST_F(ReplaceTest, OnlyTheTargetsOwnTemporaryFilesAreRemoved) {
  const std::vector<std::string> removed = {".a.enc-AbC123.tmp", ".a.enc-zzzzzz.tmp"};
  const std::vector<std::string> kept_files = {".a.enc-AbC12.tmp",   ".a.enc-AbC1234.tmp",
                                               ".a.enc-AbC-12.tmp",  "a.enc-AbC123.tmp",
                                               ".a.enc-AbC123.tmp~", ".a.enc_AbC123.tmp",
                                               ".b.enc-AbC123.tmp",  ".xa.enc-AbC123.tmp",
                                               ".a.enc.tmp",         "a.enc"};
  for (const auto& name : removed) std::ofstream(Path(name)) << "x";
  for (const auto& name : kept_files) std::ofstream(Path(name)) << "x";
  ASSERT_EQ(::mkdir(Path(".a.enc-Folder.tmp").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(Path("a.enc").c_str(), Path(".a.enc-LinkTo.tmp").c_str()), 0);

  EXPECT_EQ(Targets(folder_),
            (std::vector<std::string>{"a.enc", "a.enc", "a.enc", "b.enc", "xa.enc"}))
      << "two files, and the link of that naming; the folder is no temporary";

  ASSERT_TRUE(RemoveLeftTemporaries(Path("a.enc")));
  std::vector<std::string> kept = kept_files;
  kept.push_back(".a.enc-Folder.tmp");
  kept.push_back(".a.enc-LinkTo.tmp");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(folder_), kept);
}

TEST_F(ReplaceTest, AMissingFolderHoldsNone) {
  EXPECT_EQ(Targets(Path("missing")), std::vector<std::string>{});
  EXPECT_TRUE(RemoveLeftTemporaries(Path("missing/a.enc")));
}

}  // namespace
}  // namespace platform::fs
