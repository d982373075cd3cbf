#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/temp_folder.h"

namespace platform::fs {
namespace {

using FilesTest = TempFolderTest;

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(FilesTest, MissingFilesAreNotFoundWithOperationAndPath) {
  const std::string missing = Path("missing");
  auto read = ReadFile(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::kNotFound);
  EXPECT_EQ(read.error().message, "open " + missing + ": No such file or directory");

  auto removed = RemoveFile(missing);
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().IsNotFound());

  auto status = StatNoFollow(missing);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "lstat " + missing + ": No such file or directory");
}

TEST_F(FilesTest, OtherFailuresAreNotNotFound) {
  auto read = ReadFile(folder_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::kFailed);
  EXPECT_EQ(read.error().message, "read " + folder_ + ": Is a directory");
}

TEST_F(FilesTest, ReadsWholeFilesWithAnyBytes) {
  std::string content(20000, 'x');
  content[7] = '\0';
  WriteText(Path("data"), content);
  EXPECT_EQ(ReadFile(Path("data")).value(), content);
}

TEST_F(FilesTest, MakeFoldersCreatesMissingParentsWithTheMode) {
  const std::string deep = Path("a/b/c");
  ASSERT_TRUE(MakeFolders(deep, 0700));
  EXPECT_EQ(ModeOf(Path("a")), 0700u);
  EXPECT_EQ(ModeOf(deep), 0700u);
  ASSERT_TRUE(MakeFolders(deep + "/", 0700)) << "an existing folder is success";

  ASSERT_EQ(::chmod(deep.c_str(), 0755), 0);
  ASSERT_TRUE(MakeFolders(deep, 0700));
  EXPECT_EQ(ModeOf(deep), 0755u) << "an existing folder keeps its mode";
  ASSERT_TRUE(SetMode(deep, 0700));
  EXPECT_EQ(ModeOf(deep), 0700u);

  WriteText(Path("file"), "x");
  auto under_file = MakeFolders(Path("file/sub"), 0700);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message, "mkdir " + Path("file") + ": Not a directory");
}

TEST_F(FilesTest, WriteNewFileNeverReplaces) {
  ASSERT_TRUE(WriteNewFile(Path("id"), "first", 0600));
  EXPECT_EQ(ModeOf(Path("id")), 0600u);
  auto again = WriteNewFile(Path("id"), "second", 0600);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "open " + Path("id") + ": File exists");
  EXPECT_EQ(ReadFile(Path("id")).value(), "first");
}

TEST_F(FilesTest, StatDescribesTheFinalLinkItself) {
  WriteText(Path("regular"), "x");
  ASSERT_EQ(::symlink(Path("regular").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    FileType type;
  } cases[] = {
      {"regular", FileType::kRegular},
      {"link", FileType::kSymbolicLink},
      {"folder", FileType::kFolder},
      {"pipe", FileType::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = StatNoFollow(Path(c.name));
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->type, c.type);
    EXPECT_EQ(status->owner, CurrentUserId());
  }
}

TEST_F(FilesTest, ListsAFolderWithoutFollowingLinks) {
  WriteText(Path("file"), "x");
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(Path("sub").c_str(), Path("link").c_str()), 0);
  auto entries = ListFolder(folder_);
  ASSERT_TRUE(entries);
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
  EXPECT_EQ(file->Append("three\n").value(), 6u);
  EXPECT_EQ(file->Size().value(), 14u);
  EXPECT_EQ(ReadFile(Path("log")).value(), "one\ntwo\nthree\n");
  EXPECT_EQ(ModeOf(Path("log")), 0600u);
}

class HomeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_EQ(HomeFolder().error().message, "HOME is not set");
  ::unsetenv("HOME");
  EXPECT_EQ(HomeFolder().error().message, "HOME is not set");
}

}  // namespace
}  // namespace platform::fs
