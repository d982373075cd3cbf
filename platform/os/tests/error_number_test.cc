/*
 * Passes ReadErrorNumber four error numbers with the same context and checks the code, the flag
 * and the message built from context and system text.
 */
#include "platform/os/error_number.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace platform::os {
namespace {

TEST(ReadErrorNumber, KeepsTheNumberAndTellsNotFoundApart) {
  // ENOTDIR also means an unusable path, yet only ENOENT sets the flag here.
  const struct {
    int code;
    bool not_found;
    const char* message;
  } cases[] = {
      {ENOENT, true, "open /a/b: No such file or directory"},
      {EACCES, false, "open /a/b: Permission denied"},
      {EISDIR, false, "open /a/b: Is a directory"},
      {ENOTDIR, false, "open /a/b: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ErrorNumber read = ReadErrorNumber(c.code, "open /a/b");
    EXPECT_EQ(read.code, c.code);
    EXPECT_EQ(read.not_found, c.not_found);
    EXPECT_EQ(read.message, c.message);
  }
}

}  // namespace
}  // namespace platform::os
