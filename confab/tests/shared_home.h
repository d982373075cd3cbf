// One home folder for every test of the process that goes through the process-wide session
// store: that store loads its master key from the home folder's keychain once per process, so
// those tests must all see the same keychain.
//
// Threading: set up and torn down by the test framework around all tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace confab::testing {

class SharedHome : public ::testing::Environment {
 public:
  static const std::string& Path() { return path_; }
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "confab-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(path_); }

 private:
  static inline std::string path_;
};

inline ::testing::Environment* const kSharedHome =
    ::testing::AddGlobalTestEnvironment(new SharedHome);

}  // namespace confab::testing
