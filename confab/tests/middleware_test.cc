/*
 * Checks the middlewares, wrappers around a command's run operation that put an API command name
 * into its context and, when the root's compact switch is on, the list of fields to keep. Each
 * test hands a list of them to Run, whose innermost operation records what reached it, and then
 * checks those records and the requests the REST fake took. WithApiCmd stands before WithCompact,
 * as the name it sets decides which schema is fetched.
 */
#include "confab/internal/cmdutil/middleware/middleware.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "confab/internal/cmdutil/apicmdctx/apicmdctx.h"
#include "confab/tests/app_fixture.h"

namespace confab::internal::cmdutil::middleware {
namespace {

using testing::Reply;

class MiddlewareTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    SignIn(3600, 7200);
    root_.persistent_flags().AddSwitch(&compact_, "compact", false, "compact output");
    // root_ owns the command; get_ only borrows it and stays valid while root_ lives.
    get_ = &root_.AddCommand(std::make_unique<platform::cli::Command>("get"));
    get_->flags().AddText(&meeting_id_, "meeting-id", "", "meeting id");
    get_->flags().AddText(&meeting_code_, "meeting-code", "", "meeting code");
    SetCommandContext(root_, app_.TCtx);
  }
  // Runs `middlewares` around a run operation that notes the context's name and field list.
  platform::cli::Result Run(const std::vector<Middleware>& middlewares) {
    // Chain only builds the function; the last pair of parentheses runs it on get_. The recorded
    // values are overwritten by each run that gets as far as this operation and otherwise stay as
    // the run before left them.
    return Chain(
        [this](platform::cli::Command& cmd, const platform::cli::Args&) -> platform::cli::Result {
          seen_name_ = apicmdctx::Get(CommandContext(cmd));
          seen_fields_ = GetCompactFields(cmd);
          return {};
        },
        middlewares)(*get_, {});
  }

  platform::cli::Command root_{"confab"};
  platform::cli::Command* get_ = nullptr;
  bool compact_ = false;
  std::string meeting_id_;
  std::string meeting_code_;
  std::string seen_name_;
  std::optional<std::vector<std::string>> seen_fields_;
};

TEST_F(MiddlewareTest, ChainRunsTheFirstMiddlewareOutermost) {
  std::vector<std::string> order;
  // The name is copied into each lambda, as noting has returned by the time the chain runs. It is
  // noted before next is called, so the list shows the order of entry.
  const auto noting = [&order](std::string name) -> Middleware {
    return [&order, name](RunEFunc next) -> RunEFunc {
      return [&order, name, next](platform::cli::Command& cmd, const platform::cli::Args& args) {
        order.push_back(name);
        return next(cmd, args);
      };
    };
  };
  ASSERT_TRUE(Run({noting("A"), noting("B")}));
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));
}

TEST_F(MiddlewareTest, FlagSwitchPicksTheFirstCaseThatHolds) {
  const auto resolver =
      FlagSwitch("", {{WhenStringFlagSet("meeting-id"), "meeting_get_by_id"},
                      {WhenStringFlagSet("meeting-code"), "meeting_get_by_code"}});
  ASSERT_TRUE(Run({WithApiCmd(resolver)}));
  EXPECT_EQ(seen_name_, "");
  EXPECT_FALSE(get_->annotations().contains("apiCmd"));

  ASSERT_TRUE(get_->flags().Lookup("meeting-code")->Set("c1"));
  ASSERT_TRUE(Run({WithApiCmd(resolver)}));
  EXPECT_EQ(seen_name_, "meeting_get_by_code");

  // meeting-code is still set from the step above, so both cases hold now and the one listed first
  // wins.
  ASSERT_TRUE(get_->flags().Lookup("meeting-id")->Set("m1"));
  ASSERT_TRUE(Run({WithApiCmd(resolver)}));
  EXPECT_EQ(seen_name_, "meeting_get_by_id");
  EXPECT_EQ(GetApiCmdAnnotation(*get_), "meeting_get_by_id");
}

TEST_F(MiddlewareTest, CompactOffFetchesNothing) {
  ASSERT_TRUE(Run({WithApiCmd(StaticApiCmd("meeting_list")), WithCompact(app_)}));
  EXPECT_TRUE(rest_.requests.empty());
  EXPECT_FALSE(seen_fields_);
}

TEST_F(MiddlewareTest, ACacheableSchemaIsFetchedOnceAndStored) {
  ASSERT_TRUE(root_.persistent_flags().Lookup("compact")->Set("true"));
  rest_.answers = {Reply(200, R"({"compact_fields":["meeting_id","subject"],)"
                              R"("cache_config":{"ttl":600,"switch":true}})")};
  const std::vector<Middleware> middlewares{WithApiCmd(StaticApiCmd("meeting_list")),
                                            WithCompact(app_)};
  ASSERT_TRUE(Run(middlewares));
  ASSERT_TRUE(Run(middlewares));
  EXPECT_EQ(seen_fields_, (std::vector<std::string>{"meeting_id", "subject"}));
  // Both runs succeeded with one request between them, so the second took its list from the stored
  // schema.
  ASSERT_EQ(rest_.requests.size(), 1u);
  EXPECT_EQ(rest_.requests[0].method, "GET");
  EXPECT_EQ(rest_.requests[0].url,
            "https://api.test/v1/api/compact-schema?cmd=meeting_list&operator_id=open_1&"
            "operator_id_type=2&source=CLI");
  EXPECT_EQ(rest_.HeaderOf(0, "Confab-Cli-Name"), "meeting_list");
  EXPECT_TRUE(std::filesystem::exists(Path("config/cache/schema/meeting_list.json")));
}

TEST_F(MiddlewareTest, SchemasThatMayNotBeCachedAreFetchedEveryRun) {
  ASSERT_TRUE(root_.persistent_flags().Lookup("compact")->Set("true"));
  // Each case has its own command name, so a schema stored by one could not answer for another.
  // The settings of the last case do allow caching; it is the slash in its name that rules it out
  // as a key.
  const struct {
    const char* name;
    std::string api_cmd;
    std::string answer;
  } cases[] = {
      {"switch off", "a", R"({"compact_fields":["x"],"cache_config":{"ttl":600,"switch":false}})"},
      {"no lifetime", "b", R"({"compact_fields":["x"],"cache_config":{"ttl":0,"switch":true}})"},
      {"no cache settings", "c", R"({"compact_fields":["x"]})"},
      {"name that is no cache key", "d/e",
       R"({"compact_fields":["x"],"cache_config":{"ttl":600,"switch":true}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rest_.requests.clear();
    rest_.answers = {Reply(200, c.answer)};
    const std::vector<Middleware> middlewares{WithApiCmd(StaticApiCmd(c.api_cmd)),
                                              WithCompact(app_)};
    ASSERT_TRUE(Run(middlewares));
    ASSERT_TRUE(Run(middlewares));
    EXPECT_EQ(rest_.requests.size(), 2u);
    EXPECT_EQ(seen_fields_, std::vector<std::string>{"x"});
  }
}

TEST_F(MiddlewareTest, AFailedFetchOrAMissingNameLeavesNoFieldList) {
  ASSERT_TRUE(root_.persistent_flags().Lookup("compact")->Set("true"));
  rest_.answers = {Reply(500, "down")};
  // A failed fetch does not fail the command: the run still succeeds, only without a field list.
  ASSERT_TRUE(Run({WithApiCmd(StaticApiCmd("meeting_list")), WithCompact(app_)}));
  EXPECT_FALSE(seen_fields_);
  rest_.requests.clear();
  // The run above left the name in the annotations; it has to go, or WithCompact could find it
  // there and send a request.
  get_->annotations().erase("apiCmd");
  ASSERT_TRUE(Run({WithCompact(app_)}));
  EXPECT_FALSE(seen_fields_);
  EXPECT_TRUE(rest_.requests.empty());
}

}  // namespace
}  // namespace confab::internal::cmdutil::middleware
