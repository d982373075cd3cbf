/*
 * Runs WriteAll on real descriptors: a non-blocking pipe whose reader starts late, which must
 * still get the whole buffer, and descriptors the kernel refuses to write to, which must give the
 * plain errno value.
 */
#include "platform/os/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/owned_descriptor.h"

namespace platform::os {
namespace {

TEST(WriteAllTest, WaitsForALateReaderOfANonBlockingPipe) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
  OwnedDescriptor read_end(ends[0]);
  OwnedDescriptor write_end(ends[1]);
  // Several times what the pipe holds, so the writer finds it full again and again.
  std::string bytes(1 << 20, '\0');
  // The 26-letter cycle does not divide a 64 KiB block (65536 % 26 is 16), so swapped blocks would
  // show in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);

  std::string arrived;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Clears O_NONBLOCK on the read end alone, so the loop below waits for data instead of
    // stopping at EAGAIN; the write end stays non-blocking.
    ASSERT_EQ(::fcntl(read_end.get(), F_SETFL, 0), 0);
    char buffer[65536];
    for (ssize_t got; (got = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) {
      arrived.append(buffer, static_cast<std::size_t>(got));
    }
  });
  auto written = WriteAll(write_end.get(), bytes);
  // The reader's loop ends when read gives 0, which needs the write end closed; joining first
  // would hang.
  write_end.Reset();
  reader.join();
  EXPECT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(arrived, bytes);
}

struct FailureCase {
  const char* name;
  const char* path;
  int flags;
  int expected;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class WriteAllFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(WriteAllFailureTest, GivesTheErrorNumber) {
  OwnedDescriptor descriptor(::open(GetParam().path, GetParam().flags | O_CLOEXEC));
  ASSERT_TRUE(descriptor.valid());
  // The text must not be empty: WriteAll returns success for an empty buffer without calling
  // write.
  auto written = WriteAll(descriptor.get(), "text");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, WriteAllFailureTest,
                         testing::Values(FailureCase{"FullDevice", "/dev/full", O_WRONLY, ENOSPC},
                                         FailureCase{"OpenForReading", "/dev/null", O_RDONLY,
                                                     EBADF}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::os
