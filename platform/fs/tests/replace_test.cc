/*
 * Tests replacing a file through a temporary file and a rename, checking beforehand whether that
 * would work, and sweeping up the temporaries that killed replacements leave. Many tests pass a
 * callback that is asked before a step: 0 lets the step run, an error number makes it fail as if
 * the system had refused it, and the callback can inspect the folder at that moment. Outcomes are
 * judged by the target's content, the exact folder listing and the error's step, number and
 * message. Tests about locks, permissions and kills fork children, which leave through _exit or a
 * signal so that they never run the parent's cleanup.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/hang_guard.h"
#include "platform/fs/tests/temp_folder.h"

namespace platform::fs {
namespace {

using ReplaceTest = TempFolderTest;

// Sorted because directory_iterator gives entries in no set order, while the tests compare whole
// lists. Names starting with a dot are included, so a temporary left behind makes such a
// comparison fail.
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
  // Holds one entry per temporary, so a target with two temporaries appears twice; nothing is
  // merged.
  std::vector<std::string> targets;
  // value() throws when the listing failed, which fails the calling test. A missing folder must
  // therefore list as empty and not as an error, which AMissingFolderHoldsNone relies on.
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
  // The mask drops the file type bits that st_mode also carries and keeps the permission, set-id
  // and sticky bits, so an unwanted special bit would show too.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"config.json"});
}

TEST_F(ReplaceTest, TheTemporaryFileSitsBesideTheTargetUnderItsName) {
  const std::string target = Path("session.enc");
  std::string seen_temp;
  auto result = ReplaceFile(target, "secret", 0600, [&](ReplaceStep step) {
    if (step == ReplaceStep::kRename) {
      // The callback runs before the rename and the target does not exist yet, so the temporary is
      // the one name in the folder. With an existing target the loop would end on "session.enc",
      // which sorts after the name with the leading dot.
      for (const std::string& name : Names(folder_)) seen_temp = name;
    }
    return 0;
  });
  ASSERT_TRUE(result);
  ASSERT_EQ(seen_temp.size(), std::string(".session.enc-XXXXXX.tmp").size());
  // 13 characters are the dot, the 11 of "session.enc" and the dash. With six varying characters
  // and the 4 of ".tmp" the whole name has 23.
  EXPECT_EQ(seen_temp.substr(0, 13), ".session.enc-");
  EXPECT_EQ(seen_temp.substr(seen_temp.size() - 4), ".tmp");
}

TEST_F(ReplaceTest, TheTemporaryNameCanBeChosen) {
  // The sync is made to fail because the error carries temp_path, which shows the chosen name
  // without a listing. With an empty suffix the name is the given start followed by six
  // characters.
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
  // The stream is a temporary object, so the file is written and closed by the end of this
  // statement. Its text is longer than "new": if the old file were reused without being cut, the
  // tail would show up in the target.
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
  // Before the rename the folder holds just the fixed name: the leftover was taken over, and no
  // second temporary was made beside it.
  EXPECT_EQ(seen, (std::vector<std::string>{"data.bin.tmp"}));
  EXPECT_EQ(ReadFile(target).value(), "new");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"data.bin"});
}

TEST_F(ReplaceTest, AFixedTemporaryNameNeverWritesThroughALink) {
  const std::string target = Path("data.bin");
  std::ofstream(Path("precious")) << "kept";
  // Plants a link at the exact path the fixed naming will open. Following it would overwrite
  // "precious", a file unrelated to the replacement.
  ASSERT_EQ(::symlink(Path("precious").c_str(), (target + ".tmp").c_str()), 0);
  auto result = ReplaceFile(target, "new", 0644, {}, FixedTempName{".tmp"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().step, ReplaceStep::kCreate);
  // ELOOP is what open reports for a symbolic link when told not to follow one. The attempt fails,
  // yet it clears the link away, so the name is free for a later replacement.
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
  // A write that accepts no bytes sets no errno, so the number stays 0 and the message says "no
  // bytes written" in place of a system error text.
  EXPECT_EQ(result.error().error_number, 0);
  EXPECT_EQ(result.error().error.message,
            "write " + result.error().temp_path + ": no bytes written");
  EXPECT_TRUE(Names(folder_).empty());
}

// One step to fail, the error number to fail it with, and how the message must begin. Just the
// beginning is compared because a path follows it, and a unique temporary name differs from run to
// run.
struct FaultCase {
  const char* name;
  ReplaceStep step;
  int error_number;
  std::string message_start;
};

// GoogleTest finds this overload through the argument's namespace and uses it when it prints a
// parameter; without it a failure would show the struct as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// An empty `naming` leaves the choice to ReplaceFile, which then makes a unique name; a value
// selects the naming explicitly.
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
  // Gives the target content that can be lost. This call passes no callback, so the injected
  // failure hits the second replacement alone.
  ASSERT_TRUE(ReplaceFile(target, "old content", 0600));

  // The callback fails the step under test and lets the others run, so the steps before it have
  // really happened and their traces have to be cleaned up.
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

// Six steps times two namings give twelve tests. The folder flush is left out because it comes
// after the rename, when the old content is already gone; AFailedFolderFlushFailsTheReplacement
// covers it. Opening the folder fails with EMFILE here because EACCES at that step is tolerated
// and would not fail the replacement.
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
      // Test names may hold letters, digits and underscores and must be unique within the suite,
      // hence the two case names joined, as in "create_unique_name".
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
  // The folder is opened before the rename although it is flushed after it. An open that fails,
  // for want of descriptors for example, can thus still stop the replacement while the old file is
  // in place.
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
    // Resets the content in each round; otherwise the second naming would find the "new" of the
    // first and pass without having replaced anything.
    ASSERT_TRUE(ReplaceFile(target, "old", 0600));
    auto result = ReplaceFile(
        target, "new", 0600,
        [](ReplaceStep step) { return step == ReplaceStep::kOpenFolder ? EACCES : 0; }, naming);
    ASSERT_TRUE(result) << result.error().error.message;
    EXPECT_EQ(ReadFile(target).value(), "new");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"config.json"});
  }
}

// A child forked while a replace holds the fixed temporary file's lock has a copy of the locked
// descriptor. Once the replace is done the lock must be gone all the same: here the child opened
// that file as a second replace of the path would, before the rename, and then waits for its lock.
TEST_F(ReplaceTest, AChildForkedDuringAReplaceKeepsNoLockOfIt) {
  const std::string target = Path("data.bin");
  const std::string temp = target + ".tmp";
  // The child writes to opened[1] once it has the temporary open, and the parent reads from
  // opened[0]. This holds the rename back until the child has opened the file by its temporary
  // name, which the rename takes away.
  int opened[2];
  ASSERT_EQ(::pipe(opened), 0);
  pid_t child = -1;
  const auto fork_before_the_rename = [&](ReplaceStep step) {
    if (step != ReplaceStep::kRename) return 0;
    // A flock lock belongs to the open file description, which the forked child shares through its
    // copy of the descriptor. The parent closing its own descriptor would therefore not end the
    // lock while the child lives.
    child = ::fork();
    if (child == 0) {
      const HangGuard guard(20);
      // A second open makes a description of its own, whose lock conflicts with the inherited one
      // even inside the same process. If the replacement left its lock in place, the flock below
      // would wait on the child's own copy.
      const int descriptor = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
      const char byte = 1;
      if (descriptor < 0 || ::write(opened[1], &byte, 1) != 1) ::_exit(1);
      ::_exit(::flock(descriptor, LOCK_EX) == 0 ? 0 : 2);
    }
    char byte = 0;
    // EIO turns a failed fork or handshake into a failed replacement, which the assertion on
    // `replaced` then reports.
    if (child < 0 || ::read(opened[0], &byte, 1) != 1) return EIO;
    return 0;
  };
  const auto replaced =
      ReplaceFile(target, "new", 0644, fork_before_the_rename, FixedTempName{".tmp"});
  ::close(opened[0]);
  ::close(opened[1]);
  ASSERT_TRUE(replaced) << replaced.error().error.message;
  int status = 0;
  // The exit status tells the cases apart: 0 for a lock obtained, 1 when the file could not be
  // opened or the parent not told, 2 when flock itself failed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadFile(target).value(), "new");
}

// Used as user id and as group id alike, both for the child's identity and for the file given away
// in the sweep test.
constexpr uid_t kUnprivileged = 65534;

// What `body` says, run in a child as an unprivileged user when the tests run as root (who
// reaches any folder); nothing when `folder` is out of that user's reach for `access_mode`.
std::optional<std::string> SaidAsUnprivileged(const std::string& folder, int access_mode,
                                              const std::function<std::string()>& body) {
  // Carries the string made by `body` back to the parent. Since `body` runs in the child, changes
  // it makes to captured variables are lost, and a failed expectation in it would not reach the
  // parent's test; what it returns is what counts.
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string said;
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. As root, setuid replaces the real user id too, and access() below checks by the
    // real id. When the tests do not run as root, the child keeps the current user.
    if (::geteuid() == 0 && (::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0)) {
      said = "no unprivileged user";
    } else if (::access(folder.c_str(), access_mode) != 0) {
      ::_exit(4);
    } else {
      said = body();
    }
    ::_exit(::write(report[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0
                                                                                              : 3);
  }
  ::close(report[1]);
  std::string said;
  char buffer[4096];
  // Reads to the end before waiting for the child: a report larger than the pipe can hold would
  // block the child's write, and waiting first would then never end. The end is seen because the
  // parent has closed its own write end.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  // After a failed fork the read loop ends at once and the call returns here. Such setup failures
  // come back as text, which differs from what the callers expect and so fails their test.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "no child";
  // Exit code 4 is kept for a folder out of reach, which callers turn into a skipped test. Other
  // codes, such as 3 for a report not fully written, count as failures.
  if (WEXITSTATUS(status) == 4) return std::nullopt;
  if (WEXITSTATUS(status) != 0) return "no report";
  return said;
}

// The same with a real folder of write and search permission only. The permission check is made
// by a child under an unprivileged user when the tests run as root, which reads any folder.
TEST_F(ReplaceTest, AFolderWithoutReadPermissionIsReplacedIn) {
  const std::string target = Path("data.bin");
  ASSERT_TRUE(ReplaceFile(target, "old", 0644));
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  // Write and search without read lets entries be created and renamed, while opening the folder
  // itself for reading, as a flush needs, is refused.
  ASSERT_EQ(::chmod(folder_.c_str(), 0333), 0);
  const std::optional<std::string> said = SaidAsUnprivileged(folder_, W_OK | X_OK, [&] {
    // Proves the setup first: if the folder could be read, a successful replacement would say
    // nothing about the refused case.
    if (::opendir(folder_.c_str()) != nullptr) return std::string("the folder could be read");
    auto replaced = ReplaceFile(target, "new", 0644, {}, FixedTempName{".tmp"});
    return replaced ? std::string() : replaced.error().error.message;
  });
  // Restored before any check that may end the test. Without read permission an ordinary user
  // could neither list the folder below nor have the fixture remove it afterwards.
  ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
  if (!said) GTEST_SKIP() << "the temporary folder is out of the user's reach";
  EXPECT_EQ(*said, "");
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
    // No temporary is left to name: the rename has already turned it into the target.
    EXPECT_EQ(result.error().temp_path, "");
    EXPECT_EQ(ReadFile(target).value(), "new");
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"config.json"});
  }
}

TEST_F(ReplaceTest, AMissingFolderFailsAtCreate) {
  // Parent folders are not created on the way, so the first step already fails, here with a real
  // error from the system.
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
  // The check takes a size, 8192 bytes, in place of content. It stops after the sync, so no rename
  // step is ever asked about and the target keeps its bytes.
  ASSERT_TRUE(CheckReplaceable(target, 8192, 0600, [&](ReplaceStep step) {
    steps.push_back(step);
    return 0;
  }));
  EXPECT_EQ(steps, (std::vector<ReplaceStep>{ReplaceStep::kCreate, ReplaceStep::kWrite,
                                             ReplaceStep::kSync}));
  EXPECT_EQ(ReadFile(target).value(), "old");
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"session.enc"});

  // A full disk can show at the write or, on file systems that allocate space late, not before the
  // sync. Both must be reported under their own step and leave no file behind.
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
  // The order matters: the first round creates the empty folder, and the second adds "inside" to
  // that same folder. The other way round, both rounds would see a folder with entries.
  for (bool with_entries : {false, true}) {
    SCOPED_TRACE(with_entries ? "a folder with entries" : "an empty folder");
    std::filesystem::create_directories(with_entries ? target + "/inside" : target);
    auto refused = CheckReplaceable(target, 8192, 0600);
    ASSERT_FALSE(refused);
    // Reported as the rename step although the check renames nothing, so a caller sees the same
    // step as from a real replacement.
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
      // SIGKILL cannot be caught, so no cleanup runs. The callback is asked before the rename, so
      // the bytes are in the temporary and the target is still the old file.
      if (step == ReplaceStep::kRename) ::raise(SIGKILL);
      return 0;
    });
    ::_exit(0);
  }
  int status = 0;
  // The test for child > 0 comes first because waitpid with -1 would wait for any child. A child
  // that never reached the rename exits normally with 0, and the result is then false.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGKILL;
}

TEST_F(ReplaceTest, AKillAtTheRenameLeavesATemporaryThatIsRemovedWhole) {
  const std::string target = Path("open_1.enc");
  ASSERT_TRUE(ReplaceFile(target, "old", 0600));
  ASSERT_TRUE(ReplaceKilledAtTheRename(target, "new"));
  const std::vector<std::string> left = Names(folder_);
  ASSERT_EQ(left.size(), 2u);
  // The leading dot sorts before "o", so left[0] is the temporary and left[1] the target. The 12
  // characters are the dot, the 10 of "open_1.enc" and the dash.
  EXPECT_EQ(left[0].substr(0, 12), ".open_1.enc-");
  EXPECT_EQ(Targets(folder_), std::vector<std::string>{"open_1.enc"});

  std::vector<std::string> removed;
  ASSERT_TRUE(RemoveLeftTemporaries(folder_, OnlyTarget("open_1.enc"), removed));
  EXPECT_EQ(removed, std::vector<std::string>{Path(left[0])});
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"open_1.enc"});
  EXPECT_EQ(ReadFile(target).value(), "old") << "the rename is the commit";
  EXPECT_EQ(Targets(folder_), std::vector<std::string>{});
}

// Only regular files of the naming of the target's own replacements go: a link of that naming
// stays with its target, and so do a folder and a named pipe.
TEST_F(ReplaceTest, OnlyTheTargetsOwnTemporaryFilesAreRemoved) {
  const std::vector<std::string> removed = {".a.enc-AbC123.tmp", ".a.enc-zzzzzz.tmp"};
  // Near misses of ".a.enc-" plus six letters or digits plus ".tmp": five characters, seven, a
  // dash among the six, no leading dot, a trailing "~", an underscore for the dash, two other
  // targets, the fixed naming, and the target itself.
  const std::vector<std::string> kept_files = {".a.enc-AbC12.tmp",   ".a.enc-AbC1234.tmp",
                                               ".a.enc-AbC-12.tmp",  "a.enc-AbC123.tmp",
                                               ".a.enc-AbC123.tmp~", ".a.enc_AbC123.tmp",
                                               ".b.enc-AbC123.tmp",  ".xa.enc-AbC123.tmp",
                                               ".a.enc.tmp",         "a.enc"};
  for (const auto& name : removed) std::ofstream(Path(name)) << "x";
  for (const auto& name : kept_files) std::ofstream(Path(name)) << "x";
  // "Folder", "LinkTo" and "Pipe00" are six characters long, so these three names fit the naming
  // exactly and just their file type can keep them from being removed.
  ASSERT_EQ(::mkdir(Path(".a.enc-Folder.tmp").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(Path("a.enc").c_str(), Path(".a.enc-LinkTo.tmp").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path(".a.enc-Pipe00.tmp").c_str(), 0600), 0);

  // Listing is wider than removal: the link and the pipe are listed under "a.enc", making four
  // entries for it, but the sweep below takes just the two regular files.
  EXPECT_EQ(Targets(folder_),
            (std::vector<std::string>{"a.enc", "a.enc", "a.enc", "a.enc", "b.enc", "xa.enc"}))
      << "two files, the link and the pipe of that naming; the folder is no temporary";

  std::vector<std::string> gone;
  ASSERT_TRUE(RemoveLeftTemporaries(folder_, OnlyTarget("a.enc"), gone));
  EXPECT_EQ(gone, (std::vector<std::string>{Path(removed[0]), Path(removed[1])}));
  std::vector<std::string> kept = kept_files;
  kept.push_back(".a.enc-Folder.tmp");
  kept.push_back(".a.enc-LinkTo.tmp");
  kept.push_back(".a.enc-Pipe00.tmp");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(folder_), kept);
  EXPECT_EQ(ReadFile(Path("a.enc")).value(), "x") << "the link's target";
}

TEST_F(ReplaceTest, AMissingFolderHoldsNone) {
  EXPECT_EQ(Targets(Path("missing")), std::vector<std::string>{});
  std::vector<std::string> removed;
  bool asked = false;
  EXPECT_TRUE(RemoveLeftTemporaries(
      Path("missing"),
      [&](const std::string&) -> tl::expected<bool, Error> { return asked = true; }, removed));
  EXPECT_FALSE(asked);
  EXPECT_EQ(removed, std::vector<std::string>{});
}

// The claim is asked once per target, while that target's temporaries are all there and those of
// the targets asked before are gone: what it takes for a target (a lock) covers their removal.
TEST_F(ReplaceTest, ASweepAsksOncePerTargetRightBeforeItsTemporariesGo) {
  const std::vector<std::string> planted = {".a.enc-AAAAA1.tmp", ".a.enc-AAAAA2.tmp",
                                            ".b.enc-BBBBB1.tmp", ".c.enc-CCCCC1.tmp"};
  for (const auto& name : planted) std::ofstream(Path(name)) << "x";
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> seen;
  std::vector<std::string> removed;
  ASSERT_TRUE(RemoveLeftTemporaries(
      folder_,
      [&](const std::string& target) -> tl::expected<bool, Error> {
        asked.push_back(target);
        seen.push_back(Names(folder_));
        // False declines a target without being an error: its temporary stays and the sweep still
        // succeeds.
        return target != "b.enc";
      },
      removed));
  EXPECT_EQ(asked, (std::vector<std::string>{"a.enc", "b.enc", "c.enc"}));
  // At "a.enc" the four files are there; at "b.enc" the two of "a.enc" are gone; at "c.enc" the
  // listing is unchanged, because "b.enc" was declined and kept its file.
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                      planted, {planted[2], planted[3]}, {planted[2], planted[3]}}));
  EXPECT_EQ(removed,
            (std::vector<std::string>{Path(planted[0]), Path(planted[1]), Path(planted[3])}));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{planted[2]});
}

// A claim that fails leaves its target's temporaries, the others still go, and the sweep names
// every failure: one as it came, several joined in their order.
TEST_F(ReplaceTest, ASweepGoesPastAClaimThatFailsAndNamesEachFailure) {
  const std::vector<std::string> planted = {".a.enc-AAAAA1.tmp", ".b.enc-BBBBB1.tmp",
                                            ".c.enc-CCCCC1.tmp"};
  // `failing` are the targets whose claim returns an error, `left` the files that must survive. A
  // single failure keeps its message and code, 12 for "b.enc"; two are joined with "; ", and both
  // carry code 11, as does the result.
  const struct {
    std::vector<std::string> failing;
    std::vector<std::string> left;
    std::string message;
    int code;
  } cases[] = {
      {{"b.enc"}, {planted[1]}, "lock b.enc", 12},
      {{"a.enc", "c.enc"}, {planted[0], planted[2]}, "lock a.enc; lock c.enc", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    for (const auto& name : planted) std::ofstream(Path(name)) << "x";
    std::vector<std::string> removed;
    auto swept = RemoveLeftTemporaries(
        folder_,
        [&](const std::string& target) -> tl::expected<bool, Error> {
          if (std::find(c.failing.begin(), c.failing.end(), target) == c.failing.end()) return true;
          return tl::unexpected(
              Error{ErrorKind::kFailed, "lock " + target, target == "b.enc" ? 12 : 11});
        },
        removed);
    ASSERT_FALSE(swept);
    // True here, where the folder could be read and the failures came from the claims.
    EXPECT_TRUE(swept.error().listed);
    EXPECT_EQ(swept.error().error.message, c.message);
    EXPECT_EQ(swept.error().error.code, c.code);
    EXPECT_EQ(Names(folder_), c.left);
    // With three files planted, one failing claim leaves two removed and two failing claims leave
    // one, so `removed` is filled in even when the sweep as a whole fails.
    EXPECT_EQ(removed.size(), planted.size() - c.left.size());
    for (const auto& name : c.left) std::filesystem::remove(Path(name));
  }
}

// Files the sweep may not remove are each named, and the others go. In a folder that all may
// write to but only owners remove from, an unprivileged user sweeps two temporaries of another
// user's and one of its own.
TEST_F(ReplaceTest, ASweepGoesPastFilesItCannotRemoveAndNamesEach) {
  const std::vector<std::string> others = {".a.enc-AAAAA1.tmp", ".a.enc-AAAAA2.tmp"};
  const std::string own = ".b.enc-BBBBB1.tmp";
  for (const auto& name : others) std::ofstream(Path(name)) << "x";
  std::ofstream(Path(own)) << "x";
  // Only a privileged process can give a file away. Past this point the tests run with that right,
  // and the two other files still belong to the user running them.
  if (::chown(Path(own).c_str(), kUnprivileged, kUnprivileged) != 0) {
    GTEST_SKIP() << "giving a file away needs privileges";
  }
  // The leading 1 is the sticky bit: anyone may create files here, but an entry can be removed
  // just by its owner, the folder's owner or root.
  ASSERT_EQ(::chmod(folder_.c_str(), 01777), 0);
  const std::optional<std::string> said = SaidAsUnprivileged(folder_, R_OK | W_OK | X_OK, [&] {
    std::vector<std::string> removed;
    auto swept = RemoveLeftTemporaries(
        folder_, [](const std::string&) -> tl::expected<bool, Error> { return true; }, removed);
    // Packs both results into one string, since the child can return nothing else: first the error
    // message, then one line for each removed path.
    std::string told = swept ? "swept" : swept.error().error.message;
    for (const std::string& path : removed) told += "\n" + path;
    return told;
  });
  ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
  if (!said) GTEST_SKIP() << "the temporary folder is out of the user's reach";
  // Both refused files belong to the one target "a.enc", yet each gets its own message, in name
  // order. The sweep still went on to "b.enc" and removed the user's own file.
  EXPECT_EQ(*said, "remove " + Path(others[0]) + ": Operation not permitted; remove " +
                       Path(others[1]) + ": Operation not permitted\n" + Path(own));
  EXPECT_EQ(Names(folder_), others);
}

}  // namespace
}  // namespace platform::fs
