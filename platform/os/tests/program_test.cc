/*
 * Runs real programs through RunProgram and StartProgram and checks what comes back: output, exit
 * status or signal, the error for a program that cannot start, and which descriptors and signal
 * settings the child gets. Tables of cases drive the output, refusal and descriptor tests, and
 * each case's name becomes part of the test's name. RunProgram's results are read directly from
 * its return value, while a program begun by StartProgram reports through a file that WaitForFile
 * polls for. PATH is replaced for the whole run before the first test and put back after the last.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/tests/temp_folder.h"
#include "platform/os/os.h"

namespace platform::os {
namespace {

constexpr char kOnlyStandardDescriptors[] = "0\n1\n2\n";

// The programs these tests start by name are looked for on the system's program folders alone:
// a folder of the caller's PATH that this user may not search (another user's, after `su`)
// would make a search that finds nothing fail as "Permission denied".
class SystemSearchPath : public testing::Environment {
 public:
  void SetUp() override {
    // The value is copied before setenv, which may invalidate the pointer getenv gave. A PATH that
    // was not set leaves saved_ empty, so TearDown removes the variable instead of setting it to
    // an empty string.
    if (const char* path = std::getenv("PATH")) saved_ = path;
    ::setenv("PATH", "/usr/bin:/bin", 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Initialized before main, so the environment is registered before the tests run. googletest takes
// ownership of the object and deletes it.
testing::Environment* const kSystemSearchPath =
    testing::AddGlobalTestEnvironment(new SystemSearchPath);

struct OutputCase {
  const char* name;
  std::vector<std::string> argv;
  std::string expected_output;
  // -1 when a signal ended the program, with the signal in expected_signal; a program that exited
  // by itself has signal 0.
  int expected_exit_code;
  int expected_signal;
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class RunProgramOutputTest : public testing::TestWithParam<OutputCase> {};

TEST_P(RunProgramOutputTest, GivesOutputAndStatus) {
  const OutputCase& c = GetParam();
  auto result = RunProgram(c.argv);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->standard_output, c.expected_output);
  EXPECT_EQ(result->exit_code, c.expected_exit_code);
  EXPECT_EQ(result->signal, c.expected_signal);
  // Both halves must be clean: echo gives 0 and 0 and succeeded, false gives 1 and 0 and did not,
  // and the killed shell gives -1 and SIGTERM and did not.
  EXPECT_EQ(result->Succeeded(), c.expected_exit_code == 0 && c.expected_signal == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RunProgramOutputTest,
    testing::Values(
        OutputCase{"EchoByPath", {"/bin/echo", "hello", "two words"}, "hello two words\n", 0, 0},
        OutputCase{"EchoFoundOnSearchPath", {"echo", "-n", "x"}, "x", 0, 0},
        // No shell in between: its characters reach the program untouched.
        OutputCase{"ShellCharactersStayLiteral",
                   {"echo", "$HOME;echo", "`id`", "*"},
                   "$HOME;echo `id` *\n",
                   0,
                   0},
        OutputCase{"FailureStatusIsAResult", {"false"}, "", 1, 0},
        OutputCase{"EndedBySignal",
                   {"/bin/sh", "-c", "echo before; kill -TERM $$"},
                   "before\n",
                   -1,
                   SIGTERM},
        // Standard input is /dev/null, so a program reading it ends at once.
        OutputCase{"StandardInputIsEmpty", {"cat"}, "", 0, 0},
        OutputCase{"StandardErrorIsNotOutput",
                   {"/bin/sh", "-c", "echo out; echo err >&2"},
                   "out\n",
                   0,
                   0}),
    [](const testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

// A child must not inherit what this process ignores or blocks, or a signal meant to end it
// would be lost.
TEST(RunProgramTest, SignalsIgnoredOrBlockedHereAreDefaultsInTheChild) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous_pipe {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous_pipe), 0);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t previous_mask;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &previous_mask), 0);

  // SIGPIPE stands for an ignored signal and SIGTERM for a blocked one; both states would
  // otherwise survive exec. The shell sends the signal to itself, so if either state reached it,
  // it would live on and print "survived".
  for (int signal : {SIGPIPE, SIGTERM}) {
    SCOPED_TRACE(signal);
    auto result =
        RunProgram({"/bin/sh", "-c", "kill -" + std::to_string(signal) + " $$; echo survived"});
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->signal, signal);
    EXPECT_EQ(result->standard_output, "");
  }

  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  sigaction(SIGPIPE, &previous_pipe, nullptr);
}

TEST(RunProgramTest, ReadsOutputLargerThanAPipeHolds) {
  // A Linux pipe holds 64 KiB by default, so head blocks in write long before 1,000,000 bytes. A
  // runner that waited for the exit before reading would hang here. The zero bytes also show that
  // output is not cut at the first NUL.
  auto result = RunProgram({"head", "-c", "1000000", "/dev/zero"});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->standard_output, std::string(1000000, '\0'));
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> argv;
  ErrorKind expected_kind;
  std::string expected_message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class StartRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(StartRefusalTest, RunAndStartBothRefuse) {
  const RefusalCase& c = GetParam();
  // Both entry points must refuse with the same kind and text. The ASSERT comes before error() is
  // read, since a result that holds a value has no error to look at.
  auto ran = RunProgram(c.argv);
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().kind, c.expected_kind);
  EXPECT_EQ(ran.error().message, c.expected_message);
  auto started = StartProgram(c.argv);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().kind, c.expected_kind);
  EXPECT_EQ(started.error().message, c.expected_message);
}

// A missing program is kNotFound, while one that exists but cannot be executed, here a directory,
// is kFailed. The NUL argument is built with its length of 3, because from the literal alone the
// string would end after "a".
INSTANTIATE_TEST_SUITE_P(
    Refusals, StartRefusalTest,
    testing::Values(RefusalCase{"MissingOnSearchPath",
                                {"no-such-program-anywhere"},
                                ErrorKind::kNotFound,
                                "start \"no-such-program-anywhere\": No such file or directory"},
                    RefusalCase{"MissingAtPath",
                                {"/nonexistent/tool", "-x"},
                                ErrorKind::kNotFound,
                                "start \"/nonexistent/tool\": No such file or directory"},
                    RefusalCase{
                        "NotAProgram", {"/"}, ErrorKind::kFailed, "start \"/\": Permission denied"},
                    RefusalCase{"NoProgram", {}, ErrorKind::kFailed, "start: no program given"},
                    RefusalCase{"NulInArgument",
                                {"echo", std::string("a\0b", 3)},
                                ErrorKind::kFailed,
                                "start \"echo\": an argument holds a NUL character"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Opens a descriptor without close-on-exec, as careless code elsewhere in a process might;
// gives its number so the test can close it.
struct LeakCase {
  const char* name;
  std::function<std::vector<int>()> open_descriptors;
};

void PrintTo(const LeakCase& c, std::ostream* out) { *out << c.name; }

std::vector<int> OpenFile() { return {open("/etc/hostname", O_RDONLY)}; }

std::vector<int> OpenPipe() {
  // A failed call returns an empty list, which SetUp turns into a test failure.
  int ends[2] = {-1, -1};
  if (pipe(ends) != 0) return {};
  return {ends[0], ends[1]};
}

std::vector<int> OpenSocketPair() {
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  return {ends[0], ends[1]};
}

std::vector<int> OpenAtHighNumber() {
  int fd = open("/dev/null", O_RDONLY);
  // dup2 leaves close-on-exec off on the copy. The number 1000 lies far above the others, so
  // closing just a low range of descriptors would miss it; with a descriptor limit of 1000 or less
  // dup2 gives -1, which SetUp refuses.
  int high = dup2(fd, 1000);
  close(fd);
  return {high};
}

std::vector<int> OpenFromAnotherThread() {
  int fd = -1;
  // The join comes before fd is read. Descriptors belong to the process, so this one stays open
  // after its thread has ended.
  std::thread([&fd] { fd = open("/dev/null", O_WRONLY); }).join();
  return {fd};
}

class InheritedDescriptorsTest : public testing::TestWithParam<LeakCase> {
 protected:
  void SetUp() override {
    descriptors_ = GetParam().open_descriptors();
    ASSERT_FALSE(descriptors_.empty());
    // A number below 3 would be in the expected listing anyway and hide a leak; this also catches
    // the -1 of a failed open.
    for (int fd : descriptors_) ASSERT_GE(fd, 3);
  }
  void TearDown() override {
    for (int fd : descriptors_) close(fd);
  }

  std::vector<int> descriptors_;
};

TEST_P(InheritedDescriptorsTest, RunProgramPassesOnlyStandardDescriptors) {
  auto result = RunProgram({DESCRIPTOR_LISTER});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->standard_output, kOnlyStandardDescriptors);
}

std::string WaitForFile(const std::filesystem::path& path) {
  // Waits at most about 10 seconds (1000 times 10 ms). A file that never appears reads as an empty
  // string, so the caller's comparison fails instead of the test hanging. Only existence is
  // checked, so the writer should make the file appear with its content complete.
  for (int tries = 0; tries < 1000 && !std::filesystem::exists(path); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST_P(InheritedDescriptorsTest, StartProgramPassesOnlyStandardDescriptors) {
  const fs::TempFolder folder;
  const std::string listing = folder.Path("listing");
  // The lister gets a path to write to, since StartProgram can return before the program has
  // ended. The folder has to live until the listing is read.
  ASSERT_TRUE(StartProgram({DESCRIPTOR_LISTER, listing}).has_value());
  EXPECT_EQ(WaitForFile(listing), kOnlyStandardDescriptors);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, InheritedDescriptorsTest,
                         testing::Values(LeakCase{"PlainFile", OpenFile},
                                         LeakCase{"Pipe", OpenPipe},
                                         LeakCase{"SocketPair", OpenSocketPair},
                                         LeakCase{"HighNumber", OpenAtHighNumber},
                                         LeakCase{"OpenedByAnotherThread", OpenFromAnotherThread}),
                         [](const testing::TestParamInfo<LeakCase>& info) {
                           return info.param.name;
                         });

// The started program blocks on a named pipe until the test writes to it, so StartProgram can
// only return here if it does not wait for the program to end.
TEST(StartProgramTest, ReturnsWhileTheProgramStillRuns) {
  const fs::TempFolder folder;
  const std::string gate = folder.Path("gate");
  const std::string out = folder.Path("out");
  // The pipe must exist before the shell starts, or cat would fail at once instead of blocking.
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // The word "sh" becomes $0, so gate is $1 and out is $2. The mv makes the output appear under
  // its final name only once it is complete, which WaitForFile relies on.
  ASSERT_TRUE(
      StartProgram({"/bin/sh", "-c", "cat \"$1\" > \"$2.partial\" && mv \"$2.partial\" \"$2\"",
                    "sh", gate, out})
          .has_value());
  {
    // Opening a named pipe for writing blocks until cat has it open for reading. Closing it at the
    // end of this block gives cat its end of file, so the mv can follow.
    std::ofstream opened(gate);
    opened << "released\n";
  }
  EXPECT_EQ(WaitForFile(out), "released\n");
}

}  // namespace
}  // namespace platform::os
