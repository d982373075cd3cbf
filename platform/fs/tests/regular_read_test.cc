// ReadRegularFile: the content of a regular file (through a link too) into the caller's buffer,
// and every other kind of path refused at once.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/hang_guard.h"
#include "platform/fs/tests/temp_folder.h"

namespace platform::fs {
namespace {

using RegularReadTest = TempFolderTest;

// Hands out rooms of at most `step` bytes, and records the file size it was told.
class SmallRooms final : public ReadBuffer {
 public:
  explicit SmallRooms(std::size_t step) : step_(step) {}
  // Hands out the same storage each time, cleared and at its full step, so the previous bytes must
  // already have been taken by Filled. The view stays valid only until the next call.
  std::span<char> Room(std::uint64_t file_size) override {
    sizes_told.push_back(file_size);
    room_.assign(step_, '\0');
    return room_;
  }
  // count is what was really read and may be less than the room, as in the last part of a file.
  // The rest of the room is padding and must not reach content.
  void Filled(std::size_t count) override { content.append(room_.data(), count); }

  std::string content;
  std::vector<std::uint64_t> sizes_told;

 private:
  std::size_t step_;
  std::string room_;
};

TEST_F(RegularReadTest, ReadsTheWholeFileThroughSmallRoomsAndALink) {
  const std::string text(10000, 'x');
  std::ofstream(Path("regular"), std::ios::binary) << text << "end";
  ASSERT_EQ(::symlink(Path("regular").c_str(), Path("link").c_str()), 0);
  for (const char* name : {"regular", "link"}) {
    SCOPED_TRACE(name);
    SmallRooms buffer(4096);
    ASSERT_TRUE(ReadRegularFile(Path(name), buffer));
    EXPECT_EQ(buffer.content, text + "end");
    // The 10003 bytes arrive as 4096 + 4096 + 1811, and a fourth room is asked for to meet the end
    // of the file. The parentheses matter: they build four copies of 10003, where braces would
    // build a list of two numbers.
    EXPECT_EQ(buffer.sizes_told, std::vector<std::uint64_t>(4, 10003));
  }
}

TEST_F(RegularReadTest, RefusesEverythingButARegularFileWithoutWaiting) {
  HangGuard guard;
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(Path("absent").c_str(), Path("dangling").c_str()), 0);
  const struct {
    const char* name;
    // The dangling link counts as a failed lookup, because this read follows links and finds no
    // target. The pipe has code 0, since it is refused for its kind and not by a failed system
    // call.
    RegularReadFailure failure;
    ErrorKind kind;
    int code;
    std::string message;
  } cases[] = {
      {"absent", RegularReadFailure::kLookup, ErrorKind::kNotFound, ENOENT,
       "stat " + Path("absent") + ": " + std::strerror(ENOENT)},
      {"dangling", RegularReadFailure::kLookup, ErrorKind::kNotFound, ENOENT,
       "stat " + Path("dangling") + ": " + std::strerror(ENOENT)},
      {"folder", RegularReadFailure::kFolder, ErrorKind::kFailed, EISDIR,
       "open " + Path("folder") + ": " + std::strerror(EISDIR)},
      {"pipe", RegularReadFailure::kNotRegularFile, ErrorKind::kFailed, 0,
       "open " + Path("pipe") + ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallRooms buffer(16);
    auto read = ReadRegularFile(Path(c.name), buffer);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().failure, c.failure);
    EXPECT_EQ(read.error().error.kind, c.kind);
    EXPECT_EQ(read.error().error.code, c.code);
    EXPECT_EQ(read.error().error.message, c.message);
    // A refusal must come before the buffer is asked for room, so a caller's buffer is left
    // untouched.
    EXPECT_TRUE(buffer.sizes_told.empty());
  }
}

}  // namespace
}  // namespace platform::fs
