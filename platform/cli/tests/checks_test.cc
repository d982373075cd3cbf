// Required flags and flag groups: their whole texts, their order, and where they stand among
// the hook and the run.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "platform/cli/command.h"
#include "platform/cli/tests/run_tree.h"

namespace platform::cli {
namespace {

using testing::RunTree;

enum class Marking { kRequired, kTogether, kOneRequired, kExclusive };

// `args` leaves out the command name, which the test puts in front. `message` also decides whether
// the run is expected to happen.
struct GroupCase {
  const char* label;
  std::vector<std::pair<Marking, std::vector<std::string>>> markings;
  Args args;
  // "" when the command runs.
  std::string message;
};

// GoogleTest calls this to print a parameter, so a failure names the case instead of dumping the
// struct.
void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.label; }

// Two orders show in the texts: the group prints its names as they were marked, while the missing
// or clashing ones are sorted, as in "[start end a]" with "missing [a start]". A flag given an
// empty value counts as set. The three precedence rows mark the later check first, so the order of
// the checks cannot come from the order of marking. The row on name order likewise marks [b end]
// before [a start] and expects the latter.
const GroupCase kGroupCases[] = {
    {"required_missing",
     {{Marking::kRequired, {"b", "a"}}},
     {},
     "required flag(s) \"a\", \"b\" not set"},
    {"required_one_missing",
     {{Marking::kRequired, {"a", "b"}}},
     {"--b=1"},
     "required flag(s) \"a\" not set"},
    {"required_given_empty", {{Marking::kRequired, {"a"}}}, {"--a="}, ""},
    {"together_partly",
     {{Marking::kTogether, {"start", "end"}}},
     {"--start", "1"},
     "if any flags in the group [start end] are set they must all be set; missing [end]"},
    {"together_missing_sorted",
     {{Marking::kTogether, {"start", "end", "a"}}},
     {"--end", "1"},
     "if any flags in the group [start end a] are set they must all be set; missing [a start]"},
    {"together_none", {{Marking::kTogether, {"start", "end"}}}, {}, ""},
    {"together_all", {{Marking::kTogether, {"start", "end"}}}, {"--start=", "--end="}, ""},
    {"one_required_none",
     {{Marking::kOneRequired, {"meeting-id", "meeting-code"}}},
     {},
     "at least one of the flags in the group [meeting-id meeting-code] is required"},
    {"one_required_given_empty",
     {{Marking::kOneRequired, {"meeting-id", "meeting-code"}}},
     {"--meeting-id="},
     ""},
    {"one_required_both",
     {{Marking::kOneRequired, {"meeting-id", "meeting-code"}}},
     {"--meeting-id=1", "--meeting-code=2"},
     ""},
    {"exclusive_two",
     {{Marking::kExclusive, {"start", "a", "b"}}},
     {"--start=1", "--b=2", "--a=3"},
     "if any flags in the group [start a b] are set none of the others can be; [a b start] were "
     "all set"},
    {"exclusive_one", {{Marking::kExclusive, {"a", "b"}}}, {"--b=2"}, ""},
    {"required_before_groups",
     {{Marking::kOneRequired, {"a", "b"}}, {Marking::kRequired, {"end"}}},
     {},
     "required flag(s) \"end\" not set"},
    {"together_before_one_required",
     {{Marking::kOneRequired, {"a", "b"}}, {Marking::kTogether, {"start", "end"}}},
     {"--end=1"},
     "if any flags in the group [start end] are set they must all be set; missing [start]"},
    {"one_required_before_exclusive",
     {{Marking::kExclusive, {"start", "end"}}, {Marking::kOneRequired, {"a", "b"}}},
     {"--start=1", "--end=1"},
     "at least one of the flags in the group [a b] is required"},
    {"groups_in_name_order",
     {{Marking::kOneRequired, {"b", "end"}}, {Marking::kOneRequired, {"a", "start"}}},
     {},
     "at least one of the flags in the group [a start] is required"},
    {"inherited_flags_count", {{Marking::kOneRequired, {"root-flag", "a"}}}, {"--root-flag=x"}, ""},
};

class GroupTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupTest, JudgesTheGivenFlags) {
  const GroupCase& c = GetParam();
  Command root("app");
  // With the usage printed, the error stream would hold more than the one line compared at the
  // end.
  root.set_silence_usage(true);
  // A persistent flag of the root, so that the last row can put an inherited flag into a group of
  // the leaf.
  root.persistent_flags().AddText(nullptr, "root-flag", "", "");
  auto leaf = std::make_unique<Command>("leaf");
  for (const char* name : {"a", "b", "start", "end", "meeting-id", "meeting-code"}) {
    leaf->flags().AddText(nullptr, name, "", "");
  }
  bool ran = false;
  leaf->set_run([&ran](Command&, const Args&) -> Result {
    ran = true;
    return {};
  });
  // The marks are set only after the leaf has joined the tree, because "root-flag" reaches it
  // through its parent. The unique_ptr is empty after the move, hence the returned reference.
  Command& added = root.AddCommand(std::move(leaf));
  for (const auto& [marking, names] : c.markings) {
    switch (marking) {
      case Marking::kRequired:
        // Being required is a property of each flag, whereas the three groupings below are
        // registered on the command.
        for (const auto& name : names) added.LookupFlag(name)->MarkRequired();
        break;
      case Marking::kTogether:
        added.MarkFlagsRequiredTogether(names);
        break;
      case Marking::kOneRequired:
        added.MarkFlagsOneRequired(names);
        break;
      case Marking::kExclusive:
        added.MarkFlagsMutuallyExclusive(names);
        break;
    }
  }
  Args args{"leaf"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto outcome = RunTree(root, args);
  EXPECT_EQ(outcome.message(), c.message);
  // Checks both directions: a refused combination must not reach the run, and an accepted one
  // must.
  EXPECT_EQ(ran, c.message.empty());
  EXPECT_EQ(outcome.err, c.message.empty() ? "" : "Error: " + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Checks, GroupTest, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(GroupMarking, RefusesAFlagTheCommandDoesNotHave) {
  Command root("app");
  root.flags().AddText(nullptr, "a", "", "");
  // One unknown name is enough to refuse the group, although "a" exists, and it happens at marking
  // time, before any command line is read.
  EXPECT_THROW(root.MarkFlagsOneRequired({"a", "missing"}), std::logic_error);
}

// The order around the run: positional arguments, then the hook, then required flags and
// groups, and the finalizer the hook registers runs whichever of them fails.
class CheckOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.set_silence_usage(true);
    // Set on the root but run for the leaf: the recorded path is "app leaf", followed by the
    // number of positional words.
    root_.set_persistent_pre_run([this](Command& command, const Args& args) -> Result {
      events_.push_back("hook " + command.CommandPath() + " " + std::to_string(args.size()));
      // Registered before the possible failure below, so the finalizer is due even when the hook
      // itself fails.
      command.OnFinalize([this] { events_.push_back("finalizer"); });
      // Read when the hook runs, not when it is set, so a test can still switch it on after
      // SetUp().
      if (hook_fails_) return tl::unexpected(Error{"user config is empty", {}});
      return {};
    });
    auto leaf = std::make_unique<Command>("leaf");
    leaf->flags().AddText(nullptr, "id", "", "").MarkRequired();
    leaf->set_args(MaximumArgs(1));
    // The run fails every time, so a test that reaches it also covers finalizing after a failed
    // run.
    leaf->set_run([this](Command&, const Args&) -> Result {
      events_.push_back("run");
      return tl::unexpected(Error{"run failed", {}});
    });
    root_.AddCommand(std::move(leaf));
  }

  Command root_{"app"};
  std::vector<std::string> events_;
  bool hook_fails_ = false;
};

// Two faults are present, the failing hook and the missing --id. Only the hook's error is printed,
// which shows that it comes first.
TEST_F(CheckOrderTest, HookFailureComesBeforeAMissingRequiredFlag) {
  hook_fails_ = true;
  const auto outcome = RunTree(root_, {"leaf"});
  EXPECT_EQ(outcome.err, "Error: user config is empty\n");
  EXPECT_EQ(events_, (std::vector<std::string>{"hook app leaf 0", "finalizer"}));
}

// The single word "x" is within the limit of one, so the argument check passes and the hook sees a
// count of 1.
TEST_F(CheckOrderTest, MissingRequiredFlagStopsTheRunAfterTheHook) {
  const auto outcome = RunTree(root_, {"leaf", "x"});
  EXPECT_EQ(outcome.err, "Error: required flag(s) \"id\" not set\n");
  EXPECT_EQ(events_, (std::vector<std::string>{"hook app leaf 1", "finalizer"}));
}

// --id is given, leaving the two words as the only fault. The finalizer is absent too, because the
// hook that would register it never ran.
TEST_F(CheckOrderTest, RefusedArgumentsStopBeforeTheHook) {
  const auto outcome = RunTree(root_, {"leaf", "x", "y", "--id=1"});
  EXPECT_EQ(outcome.err, "Error: accepts at most 1 arg(s), received 2\n");
  EXPECT_TRUE(events_.empty());
}

TEST_F(CheckOrderTest, FinalizerRunsAfterAFailedRun) {
  const auto outcome = RunTree(root_, {"leaf", "--id", "1"});
  EXPECT_EQ(outcome.err, "Error: run failed\n");
  EXPECT_EQ(events_, (std::vector<std::string>{"hook app leaf 0", "run", "finalizer"}));
}

}  // namespace
}  // namespace platform::cli
