// One home folder for every test of the process that goes through the process-wide session
// store: that store loads its master key from the home folder's keychain once per process, so
// those tests must all see the same keychain.
//
// Threading: set up and torn down by the test framework around all tests.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/tests/temp_folder.h"

namespace confab::testing {

class SharedHome : public ::testing::Environment {
 public:
  static const std::string& Path() { return folder_->path(); }
  void SetUp() override { folder_.emplace("confab-home"); }
  void TearDown() override { folder_.reset(); }

 private:
  static inline std::optional<platform::fs::TempFolder> folder_;
};

inline ::testing::Environment* const kSharedHome =
    ::testing::AddGlobalTestEnvironment(new SharedHome);

}  // namespace confab::testing
