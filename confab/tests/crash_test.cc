#include "confab/internal/crash/crash.h"

#include <signal.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "confab/tests/app_fixture.h"
#include "confab/tests/lock_holder.h"
#include "platform/json/decoder.h"

namespace confab::internal::crash {

// Functions that fail in each way a command can crash. They have external linkage, so that the
// test program's exported symbols name them in a stack, and are kept out of line.
namespace crash_sites {

[[gnu::noinline]] void ThrowRuntimeError() { throw std::runtime_error("boom"); }

[[gnu::noinline]] int ReadPastTheEnd(const std::vector<int>& values) { return values.at(3); }

void* volatile allocated = nullptr;

[[gnu::noinline]] void* AllocateTooMuch() {
  volatile std::size_t bytes = std::numeric_limits<std::size_t>::max() / 2;
  allocated = ::operator new(bytes);
  return allocated;
}

// A page that may not be touched: a write there faults, and no sanitizer stops the write
// first (as one does a write through the null pointer).
[[gnu::noinline]] void WriteToAForbiddenPage() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

[[gnu::noinline]] void Trap() { __builtin_trap(); }

[[gnu::noinline]] void Abort() { std::abort(); }

// A bus error and an arithmetic fault cannot be made to happen alike on every machine (and the
// undefined-behaviour sanitizer stops a division by zero first), so these raise the signal. The
// result is stored so that the call is not made as a jump, which would leave no frame behind.
volatile int raised = 0;

[[gnu::noinline]] void RaiseBusError() { raised = ::raise(SIGBUS); }

[[gnu::noinline]] void RaiseArithmeticFault() { raised = ::raise(SIGFPE); }

}  // namespace crash_sites

namespace {

using testing::Reply;

class CrashTest : public testing::AppTest {
 protected:
  std::pair<int, bool> Recover(const std::optional<std::string>& value,
                               const std::string& stack = "frame 1\n") {
    ::testing::internal::CaptureStderr();
    auto result = RecoverAndReport(app_.TCtx, &app_, value, stack);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return result;
  }
  std::string stderr_;
};

TEST_F(CrashTest, NoCrashDoesNothing) {
  SignIn(3600, 7200);
  EXPECT_EQ(Recover(std::nullopt), std::make_pair(0, false));
  EXPECT_EQ(stderr_, "");
  EXPECT_TRUE(rest_.requests.empty());
}

TEST_F(CrashTest, ACrashWithoutASessionIsOnlyPrinted) {
  EXPECT_EQ(Recover("vector index out of range"), std::make_pair(2, true));
  EXPECT_EQ(stderr_, "Error: confab crashed: vector index out of range\n");
  EXPECT_TRUE(rest_.requests.empty());
}

TEST_F(CrashTest, TheCrashLineShowsControlsAndInvalidBytesAsEscapes) {
  EXPECT_EQ(Recover("bad \x1b[2J\xC2\x9B\xFF"), std::make_pair(2, true));
  EXPECT_EQ(stderr_, "Error: confab crashed: bad \\x1b[2J\\u009b\\xff\n");
}

TEST_F(CrashTest, ACrashWhileSignedInIsReported) {
  SignIn(3600, 7200);
  EXPECT_EQ(Recover("boom", "frame 1\nframe 2\n"), std::make_pair(2, true));
  EXPECT_EQ(stderr_, "Error: confab crashed: boom\n");
  ASSERT_EQ(rest_.requests.size(), 1u);
  const auto& sent = rest_.requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://api.test/v1/cli/crash");
  auto body = platform::json::Parse(sent.body).value();
  const std::string text = *body.Find("crash_stack")->if_string();
  EXPECT_EQ(text.substr(0, 9), "compiler=");
  EXPECT_TRUE(text.ends_with("\nboom\nframe 1\nframe 2\n")) << text;
  EXPECT_EQ(*body.Find("error_code")->if_string(), "9000");
  EXPECT_EQ(*body.Find("operator_id")->if_string(), "open_1");
  EXPECT_EQ(body.Find("operator_id_type")->number(), 2.0);
  EXPECT_EQ(sent.body.find("\"crash_stack\""), 1u) << "members in byte order";
}

TEST_F(CrashTest, ALongCrashTextIsCut) {
  SignIn(3600, 7200);
  Recover("boom", std::string(20000, 's'));
  ASSERT_EQ(rest_.requests.size(), 1u);
  auto body = platform::json::Parse(rest_.requests[0].body).value();
  EXPECT_EQ(body.Find("crash_stack")->if_string()->size(), kMaxCrashText);
}

// How long these delay the exit is a figure of bench/confab; here, what bounds it: every
// exchange with the service within the report's second, and no call at all while another
// process holds the token lock.
TEST_F(CrashTest, AnUnreachableServiceIsCalledOnlyWithinTheReportsSecond) {
  SignIn(3600, 7200);
  rest_.answers = {Reply(504, "")};
  EXPECT_EQ(Recover("boom"), std::make_pair(2, true));
  EXPECT_EQ(stderr_, "Error: confab crashed: boom\n");
  ASSERT_FALSE(rest_.requests.empty());
  for (const auto& request : rest_.requests) {
    EXPECT_GT(request.timeout, std::chrono::milliseconds(0));
    EXPECT_LE(request.timeout, std::chrono::milliseconds(1000));
  }
}

TEST_F(CrashTest, ATokenLockHeldElsewhereEndsTheReportWithoutACall) {
  SignIn(30, 7200);
  testing::LockHolder holder(Path("config/token.lock"));
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(Recover("boom"), std::make_pair(2, true));
  EXPECT_TRUE(gateway_.requests.empty());
  EXPECT_TRUE(rest_.requests.empty());
}

TEST(ThrownStack, NamesTheFunctionThatThrew) {
  const struct {
    const char* name;
    void (*crash)();
    std::string frame;
  } cases[] = {
      {"runtime error", [] { crash_sites::ThrowRuntimeError(); },
       "crash_sites::ThrowRuntimeError()"},
      {"index out of range",
       [] {
         crash_sites::ReadPastTheEnd({1, 2});
       },
       "crash_sites::ReadPastTheEnd("},
      {"memory exhausted", [] { ::operator delete(crash_sites::AllocateTooMuch()); },
       "crash_sites::AllocateTooMuch()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer ends the process on an impossible allocation instead of failing it.
    if (c.frame == cases[2].frame) continue;
#endif
    std::string stack;
    try {
      c.crash();
    } catch (const std::exception& caught) {
      // Another throw and catch on the way out does not take the place of the escaping one.
      try {
        throw std::logic_error("handled");
      } catch (const std::logic_error&) {
      }
      stack = ThrownStack(dynamic_cast<const void*>(&caught));
      EXPECT_NE(stack.find(c.frame), std::string::npos) << stack;
      continue;
    }
    ADD_FAILURE() << "did not throw";
  }
}

struct SignalCase {
  const char* name;
  void (*crash)();
  const char* value;
  const char* frame;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class FatalSignalGuardDeathTest : public ::testing::TestWithParam<SignalCase> {};

// The report gets the stack of the crashing thread, taken in the handler, so it names the
// function that crashed; the line and the status follow.
TEST_P(FatalSignalGuardDeathTest, ReportsTheFramesOfTheCrashAndEndsWithStatusTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SignalCase& c = GetParam();
  EXPECT_EXIT(
      {
        FatalSignalGuard guard([](const std::string& value, const std::string& stack) {
          std::fprintf(stderr, "report: %s\n%s", value.c_str(), stack.c_str());
        });
        c.crash();
      },
      ::testing::ExitedWithCode(2),
      std::string("^report: ") + c.value + "\n.*" + c.frame +
          ".*\nError: confab crashed: " + c.value + "\n$");
}

INSTANTIATE_TEST_SUITE_P(
    FatalSignals, FatalSignalGuardDeathTest,
    ::testing::Values(
        SignalCase{"segv", crash_sites::WriteToAForbiddenPage,
                   "signal SIGSEGV: invalid memory access", "crash_sites::WriteToAForbiddenPage"},
        SignalCase{"ill", crash_sites::Trap, "signal SIGILL: illegal instruction",
                   "crash_sites::Trap"},
        SignalCase{"abrt", crash_sites::Abort, "signal SIGABRT: abort", "crash_sites::Abort"},
        SignalCase{"bus", crash_sites::RaiseBusError, "signal SIGBUS: bus error",
                   "crash_sites::RaiseBusError"},
        SignalCase{"fpe", crash_sites::RaiseArithmeticFault, "signal SIGFPE: arithmetic exception",
                   "crash_sites::RaiseArithmeticFault"}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A guard that is gone leaves the signals as they were.
TEST(FatalSignalGuardDeathTestAfter, ARemovedGuardRestoresTheEarlierHandling) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          FatalSignalGuard guard([](const std::string&, const std::string&) {});
        }
        crash_sites::Abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

TEST(CurrentStack, ListsFrames) {
  const std::string stack = CurrentStack();
  EXPECT_FALSE(stack.empty());
  EXPECT_EQ(stack.back(), '\n');
}

}  // namespace
}  // namespace confab::internal::crash
