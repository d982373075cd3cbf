// Temporary folders for tests, each made for one test (or one test program's shared use) and
// removed with its content afterwards.
//
// Every folder a test program makes lies in one folder of the program's own under the system's
// temporary folder (named after the program), made on first use and removed when the program
// ends. A process the program starts inherits its name and path, and when it is the program's
// own child its folders go in there too: a death test's child runs the test again up to its
// statement and then ends without cleaning up, and what it made goes with the parent's folder.
// The program's folder may be passed through by other users, not listed, so that a test can
// open one folder of its own to an unprivileged user.
//
// Threading: folders may be made from any thread; the program's first one sets an environment
// variable, so a program makes it before it starts threads of its own.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

namespace platform::fs {

namespace temp_folder_internal {

// "<pid of the program that made it>:<path>".
inline constexpr char kProgramFolderVariable[] = "TEST_PROGRAM_TEMP_FOLDER";

class ProgramFolder {
 public:
  static const std::string& Path() {
    static ProgramFolder folder;
    return folder.path_;
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

 private:
  ProgramFolder() {
    if (const char* inherited = std::getenv(kProgramFolderVariable)) {
      const std::string_view text(inherited);
      const std::size_t colon = text.find(':');
      if (colon != std::string_view::npos && text.substr(0, colon) == std::to_string(::getppid()) &&
          std::filesystem::is_directory(std::string(text.substr(colon + 1)))) {
        path_ = text.substr(colon + 1);
        return;
      }
    }
    std::string pattern = (std::filesystem::temp_directory_path() /
                           (std::string(program_invocation_short_name) + "-XXXXXX"))
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
    owner_ = ::getpid();
    ::chmod(path_.c_str(), 0711);
    ::setenv(kProgramFolderVariable, (std::to_string(owner_) + ":" + path_).c_str(), 1);
  }
  // A forked child that ends through exit() leaves the folder to the program.
  ~ProgramFolder() {
    if (owner_ != ::getpid()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string path_;
  pid_t owner_ = -1;
};

}  // namespace temp_folder_internal

// A fresh folder, mode 0700, removed with its content when this goes. Throws when it cannot be
// made, which fails the test.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "test") {
    std::string pattern = (std::filesystem::path(temp_folder_internal::ProgramFolder::Path()) /
                           (std::string(prefix) + "-XXXXXX"))
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code failure;
    std::filesystem::remove_all(path_, failure);
    if (failure) ADD_FAILURE() << "remove " << path_ << ": " << failure.message();
  }

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A test with a fresh folder of its own, folder_.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    made_.emplace("fs-test");
    folder_ = made_->path();
  }
  void TearDown() override { made_.reset(); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;

 private:
  std::optional<TempFolder> made_;
};

}  // namespace platform::fs
