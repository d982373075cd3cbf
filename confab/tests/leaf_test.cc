/*
 * Drives a small command through the same path as the real ones: root_ parses the arguments, fills
 * ProbeOptions and calls Run, which builds a Call and sends it. The fixture's rest_ records the
 * request and supplies the answer, and the output is caught in out_. The tests compare the URL,
 * body and printed text exactly. The time flag tests at the end need no command.
 */
#include "confab/internal/cmdutil/leaf/leaf.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "confab/tests/app_fixture.h"

namespace confab::internal::cmdutil::leaf {
namespace {

using platform::cli::Args;
using platform::cli::Command;
using testing::Reply;

// A leaf that sends what its flag names: "body" a body of maps and records, "path" its value as
// a path placeholder.
struct ProbeOptions {
  // Run dereferences this, so it has to be set before the command is executed.
  Confab* confab = nullptr;
  std::string Kind;
  std::string Value;

  Status Run(Command& cmd, const Args&) {
    Call call(*confab, "POST", "/v1/probe/{id}");
    if (Kind == "path") call.Path("id", "value", Value);
    // Keys are added out of order here and below, so that the sorted result can't be an accident.
    call.Query("z", "last").Query("a", std::int64_t{1}).QueryOperator();
    call.Member("z", 1)
        .Member("a", platform::json::Object{{"y", "<&>"}, {"b", 2}})
        .Records("users", std::vector<ApiMeetingControlUser>{{"u1", 2, 0}})
        .BodyUserid();
    // Replaces the value of "seen" in the answer before it is printed; the 1 received comes out as
    // "converted".
    return call.Send(cmd, {output::WithConvert({{"seen", [](const platform::json::Value&) {
                                                   return platform::json::Value("converted");
                                                 }}})});
  }
};

class LeafTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The signed-in user is the source of the id open_1 seen in the query and the body.
    SignIn(3600, 7200);
    root_.set_out(out_);
    root_.set_err(err_);
    root_.AddCommand(New<ProbeOptions>(
        app_, {.name = "probe", .short_help = "probe", .api = StaticApiCmd("probe_api")},
        [](Command& cmd, ProbeOptions& o) {
          cmd.flags().AddText(&o.Kind, "kind", "body", "what to send");
          cmd.flags().AddText(&o.Value, "value", "", "the placeholder's value");
        }));
  }

  Command root_{"confab"};
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(LeafTest, SendsMembersInKeyOrderAndRecordsInDeclaredOrder) {
  rest_.answers = {Reply(200, "{\"seen\":1}", {{"X-VL-Trace", "t1"}})};
  ASSERT_TRUE(root_.Execute({"probe", "--kind", "path", "--value", "p/1"}));
  ASSERT_EQ(rest_.requests.size(), 1u);
  const auto& sent = rest_.requests[0];
  EXPECT_EQ(sent.method, "POST");
  // The slash in p/1 becomes %2F, so the value stays one path segment and cannot reach another
  // endpoint.
  EXPECT_EQ(sent.url,
            "https://api.test/v1/probe/p%2F1?a=1&operator_id=open_1&operator_id_type=2&z=last");
  EXPECT_EQ(
      sent.body,
      "{\"a\":{\"b\":2,\"y\":\"\\u003c\\u0026\\u003e\"},\"instanceid\":1,\"userid\":\"open_1\","
      "\"users\":[{\"to_operator_id\":\"u1\",\"to_operator_id_type\":2,\"instanceid\":0}],"
      "\"z\":1}");
  EXPECT_EQ(rest_.HeaderOf(0, "Confab-Cli-Name"), "probe_api");
  // The trace id is taken from the answer's header and not from its body.
  EXPECT_EQ(out_.str(),
            "{\"trace_id\":\"t1\",\"message\":\"success\",\"data\":{\"seen\":"
            "\"converted\"}}\n");
}

// Under the usual URL rules "." and ".." segments are resolved away, which would change the
// endpoint. Blanks around them don't help: "\t.. " is refused too, and quoted as typed. Three dots
// or a leading dot are ordinary text.
TEST_F(LeafTest, DotSegmentsAreRefusedBeforeAnyRequest) {
  const struct {
    const char* value;
    const char* message;  // nullptr: sent
  } cases[] = {
      {".", "flag:--value, invalid value: \".\""},
      {"..", "flag:--value, invalid value: \"..\""},
      {"\t.. ", "flag:--value, invalid value: \"\\t.. \""},
      {"...", nullptr},
      {".a", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The fixture is shared by the rows, so an earlier row's request would spoil the counts.
    rest_.requests.clear();
    auto result = root_.Execute({"probe", "--kind", "path", "--value", c.value});
    if (c.message == nullptr) {
      EXPECT_TRUE(result);
      EXPECT_EQ(rest_.requests.size(), 1u);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    // Given a pointer, any_cast returns null on a different type and does not throw, so the next
    // line can report it.
    const auto* error = std::any_cast<exception::Error>(&result.error().cause);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Code(), 1000);
    EXPECT_TRUE(rest_.requests.empty());
  }
}

TEST(ParseTimeFlag, NamesTheFlagInItsRefusal) {
  // 14:00 at +08:00 is 06:00 UTC, which is 1773295200 in Unix seconds.
  EXPECT_EQ(ParseTimeFlag("--start", "2026-03-12T14:00+08:00").value(), 1773295200);
  // An optional flag left empty gives 0 and no error.
  EXPECT_EQ(OptionalTimeFlag("--start", "").value(), 0);
  // Without an offset the text does not fix a moment, so it is refused and no local zone is
  // assumed.
  auto refused = OptionalTimeFlag("--end", "2026-03-12T14:00");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code(), 1000);
  EXPECT_EQ(refused.error().Message(),
            "--end format error: failed to parse time format: 2026-03-12T14:00, supported "
            "formats: YYYY-MM-DDTHH:MM:SS±HH:MM or YYYY-MM-DDTHH:MM±HH:MM (Z for UTC)");
}

}  // namespace
}  // namespace confab::internal::cmdutil::leaf
