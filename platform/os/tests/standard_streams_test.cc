#include "platform/os/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/tests/temp_folder.h"
#include "platform/os/owned_descriptor.h"

extern char** environ;

namespace platform::os {
namespace {

// What one standard descriptor of the probe is: closed, a path opened for writing, or one of
// our descriptors.
struct Stream {
  enum Kind { kClosed, kPath, kDescriptor } kind = kPath;
  std::string path = "/dev/null";
  int descriptor = -1;
};

// Starts the probe with these standard descriptors; it reports to `report`.
pid_t StartProbe(const Stream (&streams)[3], const std::string& report, const std::string& text) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int number = 0; number < 3; ++number) {
    const Stream& stream = streams[number];
    if (stream.kind == Stream::kClosed) {
      posix_spawn_file_actions_addclose(&actions, number);
    } else if (stream.kind == Stream::kPath) {
      posix_spawn_file_actions_addopen(&actions, number, stream.path.c_str(),
                                       number == 0 ? O_RDONLY : O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, stream.descriptor, number);
    }
  }
  std::vector<std::string> words = {STREAM_PROBE, report, text};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, STREAM_PROBE, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The probe's report: the descriptor its own file got, and its flush result.
std::pair<int, std::string> ReadReport(const std::string& path) {
  std::ifstream in(path);
  int descriptor = -1;
  std::string result;
  in >> descriptor;
  in.ignore();
  std::getline(in, result);
  return {descriptor, result};
}

struct StreamsCase {
  const char* name;
  Stream streams[3];
  std::string expected_result;
};

void PrintTo(const StreamsCase& c, std::ostream* out) { *out << c.name; }

class StandardStreamsTest : public testing::TestWithParam<StreamsCase> {};

// A closed standard descriptor is taken before the program opens anything, and output to a
// descriptor that cannot be written is reported with the system's reason.
TEST_P(StandardStreamsTest, KeepsDescriptorsAndReportsFailedOutput) {
  const StreamsCase& c = GetParam();
  const fs::TempFolder folder;
  const std::string report = folder.Path("report");
  ASSERT_EQ(WaitFor(StartProbe(c.streams, report, "line\n")), 0);
  auto [descriptor, result] = ReadReport(report);
  EXPECT_GE(descriptor, 3);
  EXPECT_EQ(result, c.expected_result);
}

const Stream kClosed{Stream::kClosed};
const Stream kNull{};
const Stream kFull{Stream::kPath, "/dev/full"};

INSTANTIATE_TEST_SUITE_P(
    Probe, StandardStreamsTest,
    testing::Values(
        StreamsCase{"AllOpen", {kNull, kNull, kNull}, "ok"},
        StreamsCase{"InputClosed", {kClosed, kNull, kNull}, "ok"},
        StreamsCase{
            "OutputClosed", {kNull, kClosed, kNull}, "write standard output: Bad file descriptor"},
        StreamsCase{"ErrorClosed", {kNull, kNull, kClosed}, "ok"},
        StreamsCase{
            "AllClosed", {kClosed, kClosed, kClosed}, "write standard output: Bad file descriptor"},
        StreamsCase{
            "OutputFull", {kNull, kFull, kNull}, "write standard output: No space left on device"}),
    [](const auto& info) { return std::string(info.param.name); });

// A line reaches a pipe when it is printed, not when the program ends.
TEST(StandardStreamsLineTest, ALineReachesAPipeAtOnce) {
  int output[2];
  int input[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  OwnedDescriptor output_read(output[0]);
  OwnedDescriptor output_write(output[1]);
  OwnedDescriptor input_read(input[0]);
  OwnedDescriptor input_write(input[1]);
  const fs::TempFolder folder;
  const std::string report = folder.Path("report");
  const Stream streams[3] = {{Stream::kDescriptor, "", input_read.get()},
                             {Stream::kDescriptor, "", output_write.get()},
                             kNull};
  const pid_t pid = StartProbe(streams, report, "first line\n");
  output_write.Reset();
  input_read.Reset();

  // The probe holds on until its input ends, so what arrives now was written while it ran.
  pollfd readable{output_read.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 10'000), 1);
  char buffer[64];
  const ssize_t got = ::read(output_read.get(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))),
            "first line\n");
  input_write.Reset();
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_EQ(::read(output_read.get(), buffer, sizeof buffer), 0);
  EXPECT_EQ(ReadReport(report).second, "ok");
}

}  // namespace
}  // namespace platform::os
