/*
 * Runs whole command lines through Execute with a small test group and checks the exit status,
 * both output streams and the log file. Status 0 is success, 1 an error or a lack of local
 * resources, and 2 a crash. Run handles one command line and can be called repeatedly in a test,
 * while the log file keeps growing, so what is expected of the log covers all runs of the test so
 * far.
 */
#include "confab/cmd/root.h"

#include <sys/mman.h>

#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/config/config.h"
#include "confab/internal/log/log_files.h"
#include "confab/tests/local_store_fixture.h"
#include "platform/fs/fs.h"

namespace confab::cmd {
namespace {

using platform::cli::Args;
using platform::cli::Command;
using platform::cli::Result;

// The streams are kept apart because most failures go to standard error, but a context that cannot
// be built is reported on standard output.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// A group "meeting" with commands that note they ran, one that needs no session, one whose
// switch "upload" decides, one that throws, one that writes to a forbidden page and one with a
// password flag.
std::unique_ptr<Command> TestGroup(internal::Confab&) {
  auto group = std::make_unique<Command>("meeting");
  // Gives back the new command so that the caller can mark it, add flags or replace its run
  // function.
  const auto add = [&group](const std::string& name) -> Command& {
    Command& command = group->AddCommand(std::make_unique<Command>(name));
    // The name is captured by value, since the command runs long after this call has returned.
    command.set_run([name](Command& cmd, const Args&) -> Result {
      cmd.out() << name << " ran\n";
      return {};
    });
    return command;
  };
  add("get");
  internal::cmdutil::InjectSkipPreCheckAnnotation(add("login"));
  Command& log = add("log");
  // The flag keeps the address of this variable and is parsed after TestGroup has returned, so a
  // plain local would be gone by then. The password below is static for the same reason.
  static bool upload = false;
  log.flags().AddSwitch(&upload, "upload", false, "upload the logs");
  internal::cmdutil::InjectSkipPreCheckFlagAnnotation(log, "upload");
  Command& boom = add("boom");
  internal::cmdutil::InjectSkipPreCheckAnnotation(boom);
  boom.set_run([](Command&, const Args&) -> Result { throw std::runtime_error("boom"); });
  // Neither this command nor "nothread" is marked to skip the session check, so a test must sign
  // in first or the run ends before the throw.
  Command& nomem = add("nomem");
  nomem.set_run([](Command&, const Args&) -> Result { throw std::bad_alloc(); });
  Command& nothread = add("nothread");
  nothread.set_run([](Command&, const Args&) -> Result {
    // What a thread that cannot be made throws.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  Command& segv = add("segv");
  internal::cmdutil::InjectSkipPreCheckAnnotation(segv);
  segv.set_run([](Command&, const Args&) -> Result {
    // The page is mapped without any access rights, so a write to it raises SIGSEGV. The volatile
    // pointer keeps the compiler from dropping a store whose result is not used.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
    return {};
  });
  Command& pw = add("pw");
  static std::string password;
  pw.flags().AddText(&password, "password", "", "meeting password");
  internal::cmdutil::InjectSkipPreCheckAnnotation(pw);
  return group;
}

class ExecuteTest : public testing::LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    // No test here creates this folder, so a program looked up through PATH is not found.
    env_.Set("PATH", Path("no-tools"));
  }

  Outcome Run(const Args& args) {
    // The config is cached in the process. Without the reset, a run after SignIn could still see
    // the state that an earlier run had loaded.
    internal::config::ResetCache();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = Execute(args, {TestGroup});
    std::string out = ::testing::internal::GetCapturedStdout();
    return {status, out, ::testing::internal::GetCapturedStderr()};
  }
  // Reads the file with today's date and index 0. A file that cannot be read counts as an empty
  // log, which is how a test sees that nothing was logged.
  std::string Log() const {
    const std::string path =
        Path("config/logs/" + internal::log::LogFileName(
                                  internal::log::LocalDate(std::chrono::system_clock::now()), 0));
    auto text = platform::fs::ReadFile(path);
    return text ? *text : "";
  }
  // The messages of the log lines, without their time, trace id, level and position.
  std::vector<std::string> LogMessages() const {
    std::vector<std::string> messages;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);) {
      // Finds the end of the first bracket, then of the second, then skips one word without
      // blanks. From "[a] [b] c text here" the positions are 2, 6 and 9, which leaves "text here".
      // Later blanks or brackets belong to the message.
      std::size_t at = line.find("] [");
      at = line.find("] ", at + 3);
      at = line.find(' ', at + 2);
      messages.push_back(line.substr(at + 1));
    }
    return messages;
  }
  // An id and an access token are enough for the session check to pass.
  void SignIn() {
    auto user = std::make_shared<internal::config::UserConfig>();
    user->OpenId = "open_1";
    user->AccessToken = "a";
    ASSERT_TRUE(internal::config::SaveUserConfig(user));
  }
};

TEST_F(ExecuteTest, VersionAndHelpSucceedWithoutASession) {
  for (const Args& args : {Args{"--version"}, Args{"-V"}}) {
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "confab version v1.0.14\n");
  }
  Outcome help = Run({});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("confab CLI — OAuth authorization, API calls"), std::string::npos);
  // Covers all three runs above: neither the version nor the help writes a command line to the
  // log.
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(ExecuteTest, TheVersionFlagBelongsToTheRootOnly) {
  Outcome outcome = Run({"meeting", "--version"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Error: unknown flag: --version\n");
  // The flag is refused while parsing, before the command line would be logged, so the failure
  // stands alone.
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"execute failed: unknown flag: --version"});
}

TEST_F(ExecuteTest, ACommandNeedsASessionUnlessMarked) {
  const struct {
    const char* name;
    Args args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"needs a session",
       {"meeting", "get"},
       1,
       "",
       "Error: user config is empty, please use 'confab auth login'\n"},
      {"marked to skip", {"meeting", "login"}, 0, "login ran\n", ""},
      {"switch off", {"meeting", "log"}, 0, "log ran\n", ""},
      {"switch on",
       {"meeting", "log", "--upload"},
       1,
       "",
       "Error: user config is empty, please use 'confab auth login'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }
  // The same command that failed in the first case now gets through, which shows that the session
  // was all it lacked.
  SignIn();
  EXPECT_EQ(Run({"meeting", "get"}).out, "get ran\n");
}

// The session check comes after the logging, so even a refused command leaves its line, with its
// arguments.
TEST_F(ExecuteTest, TheCommandLineIsLoggedBeforeTheFailure) {
  Run({"meeting", "get", "extra"});
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{
                "command: confab meeting get extra",
                "execute failed: user config is empty, please use 'confab auth login'",
            }));
}

TEST_F(ExecuteTest, PasswordsAreMaskedInTheLog) {
  Outcome outcome = Run({"meeting", "pw", "--password", "123456", "--format", "json-pretty"});
  EXPECT_EQ(outcome.status, 0);
  // The line is put together again rather than copied: arguments come first, then the flags, here
  // with --format ahead of --password although it was typed last. With no arguments their place
  // stays empty, hence the two blanks.
  EXPECT_EQ(LogMessages(),
            std::vector<std::string>{
                "command: confab meeting pw  --format json-pretty --password ******"});
  // Looks at the raw log, as LogMessages cuts off the start of each line.
  EXPECT_EQ(Log().find("123456"), std::string::npos);
}

TEST_F(ExecuteTest, ACrashIsReportedWithStatusTwo) {
  Outcome outcome = Run({"meeting", "boom"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "Error: confab crashed: boom\n");
  // Unlike an ordinary failure, a crash adds no "execute failed" line.
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"command: confab meeting boom "});
}

// Memory or a thread that cannot be had is the user's to mend, not a crash: one line names it,
// the log too, and no crash report goes out (its failure would be logged).
TEST_F(ExecuteTest, MemoryOrAThreadThatCannotBeHadIsALocalFailure) {
  const struct {
    const char* command;
    std::string cause;
  } cases[] = {
      {"nomem", "out of memory"},
      {"nothread",
       std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what()},
  };
  // Both commands need a session, and the saved one serves both runs.
  SignIn();
  // Grows by two messages per case, because both runs write to the same file: two after the first
  // case, four after the second.
  std::vector<std::string> logged;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Outcome outcome = Run({"meeting", c.command});
    const std::string message =
        "local resource error, please free system resources and retry: " + c.cause;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Error: " + message + "\n");
    logged.push_back("command: confab meeting " + std::string(c.command) + " ");
    logged.push_back("execute failed: " + message);
    EXPECT_EQ(LogMessages(), logged);
  }
}

// The process ends from the signal handler's side, so the outcome is seen from outside.
TEST_F(ExecuteTest, AFatalSignalIsReportedWithStatusTwo) {
  // In this style the child starts the test program anew instead of going on from a fork of a
  // process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Calls Execute directly, since the text is matched against the child's standard error, which
  // Run would capture.
  EXPECT_EXIT(Execute({"meeting", "segv"}, {TestGroup}), ::testing::ExitedWithCode(2),
              "^Error: confab crashed: signal SIGSEGV: invalid memory access\n$");
}

TEST_F(ExecuteTest, AContextThatCannotBeBuiltEndsOnStandardOutput) {
  // A plain file where the config folder belongs makes the folder impossible to create. "login"
  // skips the session check, so the failure cannot come from there.
  std::ofstream(Path("config")) << "a file";
  Outcome outcome = Run({"meeting", "login"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "Error: failed to initialize Confab: initial config dir:" + Path("config") +
                " failed, reason:mkdir " + Path("config") + ": Not a directory\n");
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace confab::cmd
