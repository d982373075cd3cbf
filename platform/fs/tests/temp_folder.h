// A fresh folder under the system's temporary folder for one test, removed with its content
// afterwards.
//
// Threading: one test at a time.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace platform::fs {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "fs-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
};

}  // namespace platform::fs
