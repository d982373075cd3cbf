/*
 * Runs the file operations of platform/fs against real files, links, pipes, sockets and folders,
 * and checks how the home folder is found. The file tests plant entries with plain system calls or
 * streams, call an operation, then compare its result, its exact error, or what is left on disk.
 * Most error texts are compared whole, as operation, path and reason, so naming another system
 * call in an error breaks a test even if the refusal stays. Tests that open pipes through the
 * tested calls run under a HangGuard, since a blocking open would otherwise stall the run. The
 * home folder test changes the process environment and puts it back afterwards.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/hang_guard.h"
#include "platform/fs/tests/temp_folder.h"

namespace platform::fs {
namespace {

// The mask drops the file type bits that stat stores beside the mode, so a regular file's 0100600
// compares equal to 0600. stat follows links, so for a link this is the mode of its target.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

// Creates the file or replaces its content. The stream is a temporary that is closed at the end of
// the statement, so the text has left its buffer before the caller's next line.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FilesTest : public TempFolderTest {
 protected:
  // Entries of every kind beside the file "target": "regular", "link" (to the target), "dangling",
  // "pipe" and the folder "empty".
  void PlantEveryKind() {
    WriteText(Path("regular"), "x");
    WriteText(Path("target"), "kept");
    // A failed ASSERT returns from this helper only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
    // Nothing creates "absent", which is what makes this link dangle.
    ASSERT_EQ(::symlink(Path("absent").c_str(), Path("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(Path("empty").c_str(), 0700), 0);
  }
};

TEST_F(FilesTest, MissingFilesAreNotFoundWithOperationAndPath) {
  const std::string missing = Path("missing");
  auto read = ReadFile(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(read.error().code, ENOENT);
  EXPECT_EQ(read.error().message, "open " + missing + ": No such file or directory");

  auto removed = RemoveFile(missing);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().IsNotFound());

  auto owned = ReadOwnedRegularFile(missing);
  ASSERT_FALSE(owned);
  // A checked read nests the plain Error inside its own error type and adds which check failed,
  // hence the doubled error().error below.
  EXPECT_EQ(owned.error().failure, ReadFailure::kLookup);
  EXPECT_TRUE(owned.error().error.IsNotFound());
  EXPECT_EQ(owned.error().error.message, "open " + missing + ": No such file or directory");
}

TEST_F(FilesTest, ErrorTextsShowAPathsControlsLineBreaksAndInvalidBytesAsEscapes) {
  const struct {
    const char* name;
    std::string file;
    std::string shown;
  } cases[] = {
      {"escape sequence", "x\x1b[31my", "x\\x1b[31my"},
      {"line feed", "a\nError: forged", "a\\nError: forged"},
      {"bytes that are not UTF-8", "b\xFF\xFE", "b\\xff\\xfe"},
      {"C1 control", "c\xC2\x9B", "c\\u009b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ReadFile(Path(c.file));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "open " + Path(c.shown) + ": No such file or directory");
    // The file exists from here on, so the next failure comes from the trailing slash, which asks
    // for a folder where a regular file stands.
    WriteText(Path(c.file), "");
    auto bounded = ReadFileAtMost(Path(c.file) + "/", 1);
    ASSERT_FALSE(bounded);
    // Searching for the raw name, rather than comparing the whole text, keeps this check
    // independent of the operation and reason in the message.
    EXPECT_EQ(bounded.error().message.find(c.file), std::string::npos) << bounded.error().message;
  }
}

TEST_F(FilesTest, OtherFailuresAreNotNotFound) {
  auto read = ReadFile(folder_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::kFailed);
  EXPECT_EQ(read.error().code, EISDIR);
  // A folder can be opened for reading and fails only at the first read, so the text names "read"
  // where a missing file's names "open".
  EXPECT_EQ(read.error().message, "read " + folder_ + ": Is a directory");
}

TEST_F(FilesTest, ReadsWholeFilesWithAnyBytes) {
  std::string content(20000, 'x');
  // A zero byte near the start would cut the result to 7 characters if any step treated the
  // content as a C string.
  content[7] = '\0';
  WriteText(Path("data"), content);
  EXPECT_EQ(ReadFile(Path("data")).value(), content);
}

TEST_F(FilesTest, MakeFoldersCreatesMissingParentsWithTheMode) {
  const std::string deep = Path("a/b/c");
  ASSERT_TRUE(MakeFolders(deep, 0700));
  // 0700 has no group or other bits, so a usual umask such as 022 or 077 leaves it unchanged and
  // the comparison can be exact.
  EXPECT_EQ(ModeOf(Path("a")), 0700u);
  EXPECT_EQ(ModeOf(deep), 0700u);
  ASSERT_TRUE(MakeFolders(deep + "/", 0700)) << "an existing folder is success";

  // The folder gets a mode other than the requested one, so a MakeFolders that reset existing
  // folders would show.
  ASSERT_EQ(::chmod(deep.c_str(), 0755), 0);
  ASSERT_TRUE(MakeFolders(deep, 0700));
  EXPECT_EQ(ModeOf(deep), 0755u) << "an existing folder keeps its mode";
  ASSERT_TRUE(SetMode(deep, 0700));
  EXPECT_EQ(ModeOf(deep), 0700u);

  WriteText(Path("file"), "x");
  auto under_file = MakeFolders(Path("file/sub"), 0700);
  ASSERT_FALSE(under_file);
  // The error names the parent that is in the way, not the full path that was asked for.
  EXPECT_EQ(under_file.error().message, "mkdir " + Path("file") + ": Not a directory");
}

TEST_F(FilesTest, WriteNewFileNeverReplaces) {
  ASSERT_TRUE(WriteNewFile(Path("id"), "first", 0600));
  EXPECT_EQ(ModeOf(Path("id")), 0600u);
  auto again = WriteNewFile(Path("id"), "second", 0600);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "open " + Path("id") + ": File exists");
  // The old content shows that the refused call did not truncate the file on its way to failing.
  EXPECT_EQ(ReadFile(Path("id")).value(), "first");
}

// A file-size limit fails the write after the file was made: the file must go, or every later
// writer would find a partial one in its place.
TEST_F(FilesTest, WriteNewFileThatFailsLeavesNoFile) {
  const std::string path = Path("id");
  // The size limit and the ignored signal apply to a whole process, so they are set in a child and
  // the test process can still write files afterwards.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With a limit of zero the empty file can still be created, but its first byte is refused.
    // SIGXFSZ has to be ignored, because its default action would end the child before the write
    // could return an error.
    const struct rlimit no_bytes { 0, 0 };
    ::setrlimit(RLIMIT_FSIZE, &no_bytes);
    auto written = WriteNewFile(path, "0123456789", 0600);
    // The child reports through its exit status, since a failed expectation recorded in its memory
    // would not reach the parent. It leaves with _exit so that it runs none of the exit handlers
    // it inherited.
    const bool refused =
        !written && written.error().message.find("File too large") != std::string::npos;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Every kind of path but a regular file is refused at once: a named pipe would block a plain
// open, and a link would be read through.
TEST_F(FilesTest, ReadsOnlyARegularFileItselfThroughOneDescriptor) {
  HangGuard guard;
  WriteText(Path("regular"), "secret");
  ASSERT_EQ(::symlink(Path("regular").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::symlink(Path("absent").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = Path("socket");
  // The strict comparison leaves room for the terminating zero. copy() does not write one; it
  // comes from the zeroed address.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const struct {
    const char* name;
    // No value means that the read must succeed.
    std::optional<ReadFailure> failure;
  } cases[] = {
      {"regular", std::nullopt},
      {"link", ReadFailure::kNotRegularFile},
      {"dangling", ReadFailure::kNotRegularFile},
      {"folder", ReadFailure::kNotRegularFile},
      {"pipe", ReadFailure::kNotRegularFile},
      {"socket", ReadFailure::kNotRegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = ReadOwnedRegularFile(Path(c.name));
    if (!c.failure) {
      ASSERT_TRUE(content) << content.error().error.message;
      EXPECT_EQ(*content, "secret");
      continue;
    }
    ASSERT_FALSE(content);
    // The dangling link is also expected here as not a regular file, rather than as not found: the
    // link itself is judged, not the target it lacks.
    EXPECT_EQ(content.error().failure, *c.failure);
    EXPECT_EQ(content.error().error.kind, ErrorKind::kFailed);
    EXPECT_EQ(content.error().error.message, "open " + Path(c.name) + ": not a regular file");
  }
  ::close(listener);
}

TEST_F(FilesTest, ReadOwnedRegularFileRefusesAFileOfAnotherUser) {
  WriteText(Path("given"), "secret");
  constexpr uid_t kOther = 12345;
  // A group of -1 leaves the group unchanged. Giving a file to another user normally needs
  // privileges, so an ordinary run skips the rest of this test.
  if (::chown(Path("given").c_str(), kOther, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "giving a file away needs privileges";
  }
  auto content = ReadOwnedRegularFile(Path("given"));
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().failure, ReadFailure::kOtherOwner);
  EXPECT_EQ(content.error().owner, kOther);
  EXPECT_EQ(content.error().error.message, "open " + Path("given") +
                                               ": owned by uid 12345, not by uid " +
                                               std::to_string(CurrentUserId()));
}

// The checks a caller may relax: a link followed to what it names, any owner. Whatever is
// relaxed, only a regular file within the bound is read, and nothing waits.
TEST_F(FilesTest, ACheckedReadFollowsLinksOnlyToRegularFilesWithinItsBound) {
  HangGuard guard;
  WriteText(Path("regular"), "12345678");
  ASSERT_EQ(::symlink(Path("regular").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", Path("device-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(Path("pipe").c_str(), Path("pipe-link").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
  // A large sparse file costs nothing to make, and must cost nothing to refuse.
  {
    std::ofstream sparse(Path("sparse"), std::ios::binary);
    // Seeking to 2^30 - 1 and writing one byte gives a size of exactly 1 GiB, with a hole before
    // that byte on file systems that support holes.
    sparse.seekp((std::int64_t{1} << 30) - 1);
    sparse.put('\n');
  }
  // The bound equals the 8 bytes of "regular", so the cases that succeed also show that it is
  // inclusive.
  const ReadChecks relaxed{.max_bytes = 8, .refuse_link = false, .owned = false};
  const struct {
    const char* name;
    std::optional<ReadFailure> failure;
    std::string message;
  } cases[] = {
      {"regular", std::nullopt, ""},
      {"link", std::nullopt, ""},
      {"device-link", ReadFailure::kNotRegularFile, ": not a regular file"},
      {"pipe", ReadFailure::kNotRegularFile, ": not a regular file"},
      {"pipe-link", ReadFailure::kNotRegularFile, ": not a regular file"},
      {"sparse", ReadFailure::kTooLarge, ": larger than 8 bytes"},
      {"folder", ReadFailure::kNotRegularFile, ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = ReadCheckedFile(Path(c.name), relaxed);
    if (!c.failure) {
      ASSERT_TRUE(content) << content.error().error.message;
      EXPECT_EQ(*content, "12345678");
      continue;
    }
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().failure, *c.failure);
    EXPECT_EQ(content.error().error.kind, ErrorKind::kFailed);
    // The size refusal and the folder's are reported under "read"; the remaining refusals in the
    // table are reported under "open".
    const std::string operation =
        *c.failure == ReadFailure::kTooLarge || std::string_view(c.name) == "folder" ? "read "
                                                                                     : "open ";
    EXPECT_EQ(content.error().error.message, operation + Path(c.name) + c.message);
  }
  // Only the bound is given here, so this shows that links are refused unless the caller relaxes
  // that check.
  EXPECT_EQ(ReadCheckedFile(Path("link"), {.max_bytes = 8}).error().failure,
            ReadFailure::kNotRegularFile);
  // One byte below the file's size is refused and the exact size is accepted, which pins both
  // sides of the bound.
  EXPECT_EQ(ReadOwnedRegularFile(Path("regular"), 7).error().failure, ReadFailure::kTooLarge);
  EXPECT_EQ(ReadOwnedRegularFile(Path("regular"), 8).value(), "12345678");
  EXPECT_TRUE(ReadCheckedFile(Path("absent"), relaxed).error().error.IsNotFound());
}

TEST_F(FilesTest, ListsAFolderWithoutFollowingLinks) {
  WriteText(Path("file"), "x");
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(Path("sub").c_str(), Path("link").c_str()), 0);
  auto entries = ListFolder(folder_);
  ASSERT_TRUE(entries);
  // The map makes the comparison independent of the listing order. As it is compared whole, an
  // extra entry such as "." would fail it, and "link" must be false although it leads to a folder.
  std::map<std::string, bool> seen;
  for (const FolderEntry& entry : *entries) seen[entry.name] = entry.is_folder;
  EXPECT_EQ(seen, (std::map<std::string, bool>{{"file", false}, {"link", false}, {"sub", true}}));
  EXPECT_TRUE(ListFolder(Path("absent")).error().IsNotFound());
}

TEST_F(FilesTest, AppendsGoToTheEndAndTheSizeCountsOtherWriters) {
  auto file = AppendFile::Open(Path("log"), 0600);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Append("one\n").value(), 4u);
  {
    auto other = AppendFile::Open(Path("log"), 0600);
    ASSERT_TRUE(other->Append("two\n"));
  }
  // Append returns the bytes of its own call, 6 here, while Size covers the whole file: 4 + 4 + 6
  // = 14, including what the other writer added.
  EXPECT_EQ(file->Append("three\n").value(), 6u);
  EXPECT_EQ(file->Size().value(), 14u);
  EXPECT_EQ(ReadFile(Path("log")).value(), "one\ntwo\nthree\n");
  EXPECT_EQ(ModeOf(Path("log")), 0600u);
}

// Appending never waits and never writes through a link or into anything but a regular file.
TEST_F(FilesTest, AppendsOnlyToARegularFileItself) {
  HangGuard guard;
  WriteText(Path("regular"), "");
  ASSERT_EQ(::symlink(Path("regular").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", Path("device-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(Path("read-pipe").c_str(), 0600), 0);
  // A pipe with a reader opens without waiting; it is refused by what it is.
  const int reader = ::open(Path("read-pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const char* name : {"link", "device-link", "pipe", "read-pipe"}) {
    SCOPED_TRACE(name);
    auto file = AppendFile::Open(Path(name), 0600);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "open " + Path(name) + ": not a regular file");
  }
  ::close(reader);
  // The same call must still accept the regular file, so the refusals above are not simply a
  // failure to open anything.
  EXPECT_TRUE(AppendFile::Open(Path("regular"), 0600));
}

// Whatever stands at the path goes, a link without its target, and a folder only while empty.
TEST_F(FilesTest, RemovingAnEntryTakesAnyKindButAFullFolder) {
  ASSERT_NO_FATAL_FAILURE(PlantEveryKind());
  for (const char* name : {"regular", "link", "dangling", "pipe", "empty"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(RemoveEntry(Path(name)));
    struct stat status {};
    // lstat looks at the entry itself. stat would fail for the dangling link even if that link
    // were still there.
    EXPECT_NE(::lstat(Path(name).c_str(), &status), 0);
  }
  EXPECT_EQ(ReadFile(Path("target")).value(), "kept");

  ASSERT_EQ(::mkdir(Path("full").c_str(), 0700), 0);
  WriteText(Path("full/inside"), "");
  auto full = RemoveEntry(Path("full"));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "remove " + Path("full") + ": Directory not empty");
  EXPECT_TRUE(ReadFile(Path("full/inside")));

  auto missing = RemoveEntry(Path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().IsNotFound());
}

// Only a regular file or a link goes, the link without its target; any other kind stays.
TEST_F(FilesTest, RemovingAFileOrLinkLeavesEveryOtherKind) {
  ASSERT_NO_FATAL_FAILURE(PlantEveryKind());
  for (const auto& [name, goes] :
       {std::pair{"regular", true}, std::pair{"link", true}, std::pair{"dangling", true},
        std::pair{"pipe", false}, std::pair{"empty", false}}) {
    SCOPED_TRACE(name);
    // An entry of another kind gives a successful result holding false, not an error. Only the
    // missing path, checked last, is an error.
    EXPECT_EQ(RemoveFileOrLink(Path(name)).value(), goes);
    struct stat status {};
    EXPECT_EQ(::lstat(Path(name).c_str(), &status) == 0, !goes);
  }
  EXPECT_EQ(ReadFile(Path("target")).value(), "kept");
  EXPECT_TRUE(RemoveFileOrLink(Path("missing")).error().IsNotFound());
}

// Saves HOME before the test and restores it afterwards, so the changes don't reach later tests in
// the process. An empty saved_ records that HOME was unset, which differs from set but empty.
class HomeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string, because a later setenv may invalidate the pointer that
    // getenv returns.
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(HomeFolderTest, ComesFromHomeAndFailsWhenUnsetOrEmpty) {
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(HomeFolder().value(), "/home/someone");
  ::setenv("HOME", "", 1);
  // An empty HOME gives the same error as an unset one, so callers never receive an empty path
  // from it.
  EXPECT_EQ(HomeFolder().error().message, "HOME is not set");
  ::unsetenv("HOME");
  EXPECT_EQ(HomeFolder().error().message, "HOME is not set");
}

}  // namespace
}  // namespace platform::fs
