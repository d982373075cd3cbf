#include "confab/internal/crash/crash.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "confab/tests/app_fixture.h"
#include "confab/tests/lock_holder.h"
#include "platform/json/decoder.h"

namespace confab::internal::crash {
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

TEST_F(CrashTest, AnUnreachableServiceDelaysTheExitByAboutASecondAtMost) {
  SignIn(3600, 7200);
  rest_.answers = {Reply(504, "")};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Recover("boom"), std::make_pair(2, true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(stderr_, "Error: confab crashed: boom\n");
}

TEST_F(CrashTest, ATokenLockHeldElsewhereDelaysTheExitByAboutASecondAtMost) {
  SignIn(30, 7200);
  testing::LockHolder holder(Path("config/token.lock"), std::chrono::milliseconds(4000));
  ASSERT_TRUE(holder.locked());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Recover("boom"), std::make_pair(2, true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(gateway_.requests.empty());
  EXPECT_TRUE(rest_.requests.empty());
}

TEST(CurrentStack, ListsFrames) {
  const std::string stack = CurrentStack();
  EXPECT_FALSE(stack.empty());
  EXPECT_EQ(stack.back(), '\n');
}

}  // namespace
}  // namespace confab::internal::crash
