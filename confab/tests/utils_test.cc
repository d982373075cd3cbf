/*
 * Pins down the exact results of the JSON field editors, the time conversions and the character
 * limit. The JSON tests compare the whole returned text, so member order and untouched input count
 * as much as the values. Table-driven tests name the running case through SCOPED_TRACE, which adds
 * it to a failure's output. The time zone test is the one that changes process-wide state, and it
 * ends by setting the zone to UTC.
 */
#include "confab/internal/utils/utils.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "confab/tests/scoped_env.h"

namespace confab::internal::utils {
namespace {

using platform::json::Value;

// The members are not in alphabetical order, while the rewritten texts expected below list them
// sorted. A result equal to kMeetings therefore shows that the input came back as it was, not
// parsed and written out again.
const std::string kMeetings =
    R"({"meeting_number":2,"total_count":0,"meeting_info_list":[)"
    R"({"meeting_id":"1","subject":"a","status":1,"start_time":"10","settings":{"total_count":0}},)"
    R"({"meeting_id":"2","subject":"b","status":2,"start_time":"20"}]})";

// The prefix is captured by value, so the converter stays usable after the argument is gone.
// Tag("t") turns the string "10" into "t10"; a value that is not a string gives "t?", which makes
// a call on the wrong kind of member visible in the result.
FieldConverter Tag(const std::string& tag) {
  return [tag](const Value& value) {
    const std::string* text = value.if_string();
    return Value(tag + (text ? *text : "?"));
  };
}

// An object nested `levels` deep under members "n", with the member "x" at the bottom.
std::string Nested(int levels) {
  // The root object counts as level 0: Nested(0) is this text itself, and Nested(1) is
  // {"n":{"x":"v"}}.
  std::string json = R"({"x":"v"})";
  for (int i = 0; i < levels; ++i) json = R"({"n":)" + json + "}";
  return json;
}

// A name without a dot matches at whatever level it occurs within the depth. A dotted name is a
// path from the root that passes through an array without an index, so one path reaches the
// subject of both meetings.
TEST(ConvertFields, PlainNamesEverywhereAndPathsExactly) {
  const struct {
    const char* name;
    std::map<std::string, FieldConverter> converters;
    int depth;
    std::string want;
  } cases[] = {
      {"plain name at every level",
       {{"start_time", Tag("t")}},
       10,
       R"({"meeting_info_list":[{"meeting_id":"1","settings":{"total_count":0},"start_time":"t10","status":1,"subject":"a"},)"
       R"({"meeting_id":"2","start_time":"t20","status":2,"subject":"b"}],"meeting_number":2,"total_count":0})"},
      {"path through the array",
       {{"meeting_info_list.subject", Tag("s")}},
       10,
       R"({"meeting_info_list":[{"meeting_id":"1","settings":{"total_count":0},"start_time":"10","status":1,"subject":"sa"},)"
       R"({"meeting_id":"2","start_time":"20","status":2,"subject":"sb"}],"meeting_number":2,"total_count":0})"},
      {"depth 0 changes nothing", {{"start_time", Tag("t")}}, 0, kMeetings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertFields(kMeetings, c.depth, c.converters), c.want);
  }
  // Text that does not parse comes back unchanged, so the caller gets no sign of the failure.
  EXPECT_EQ(ConvertFields("not json", 10, {{"a", Tag("t")}}), "not json");
}

// Containers on the way to a kept member stay, stripped of their other members: keeping meeting_id
// leaves two one-member objects in the list and drops meeting_number. Naming a container keeps all
// its content, even beside a longer path into it. An empty list of names removes nothing, not
// everything.
TEST(KeepFields, KeepsNamedMembersAndTheWayToThem) {
  const struct {
    const char* name;
    std::vector<std::string> fields;
    int depth;
    std::string want;
  } cases[] = {
      {"plain name",
       {"meeting_id"},
       10,
       R"({"meeting_info_list":[{"meeting_id":"1"},{"meeting_id":"2"}]})"},
      {"path only",
       {"meeting_info_list.subject"},
       10,
       R"({"meeting_info_list":[{"subject":"a"},{"subject":"b"}]})"},
      {"shorter path wins",
       {"meeting_info_list.subject", "meeting_info_list"},
       10,
       R"({"meeting_info_list":[{"meeting_id":"1","settings":{"total_count":0},"start_time":"10","status":1,"subject":"a"},)"
       R"({"meeting_id":"2","start_time":"20","status":2,"subject":"b"}]})"},
      {"empty list", {}, 10, kMeetings},
      {"depth 0", {"meeting_id"}, 0, kMeetings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeepFields(kMeetings, c.depth, c.fields), c.want);
  }
}

TEST(DeleteFields, RemovesEveryNamedMemberDownToTheDepth) {
  EXPECT_EQ(DeleteFields(R"({"total_count":0,"a":{"total_count":1,"b":2}})", 10, {"total_count"}),
            R"({"a":{"b":2}})");
  // The path binds the name to its place: b goes inside a, and the b at the top keeps its 3.
  EXPECT_EQ(DeleteFields(R"({"a":{"b":1,"c":2},"b":3})", 10, {"a.b"}), R"({"a":{"c":2},"b":3})");
  EXPECT_EQ(DeleteFields(R"({"b":1})", 10, {""}), R"({"b":1})");
}

// Depth 10 covers levels 0 to 9, which makes Nested(9) and Nested(10) the two sides of the
// boundary.
TEST(Depth, MembersAtLevelTenAreNeverJudged) {
  // The object holding "x" sits at level 9 in Nested(9) and at level 10 in Nested(10).
  EXPECT_EQ(DeleteFields(Nested(9), 10, {"x"}),
            R"({"n":{"n":{"n":{"n":{"n":{"n":{"n":{"n":{"n":{}}}}}}}}}})");
  EXPECT_EQ(DeleteFields(Nested(10), 10, {"x"}), Nested(10));
  EXPECT_EQ(ConvertFields(Nested(10), 10, {{"x", Tag("t")}}), Nested(10));
  // The extra object around Nested(8) moves its x from level 8 to level 9. Beyond the limit
  // KeepFields differs from the two calls above: they leave unseen members in place, while here an
  // unseen x is no match and the whole branch under n is dropped.
  EXPECT_EQ(KeepFields(R"({"keep":1,"n":)" + Nested(8) + "}", 10, {"x"}),
            R"({"n":)" + Nested(8) + "}")
      << "an x at level 9 is found, and the way down to it stays";
  EXPECT_EQ(KeepFields(R"({"keep":1,"n":)" + Nested(9) + "}", 10, {"x"}), "{}")
      << "an x at level 10 is not found";
}

TEST(FilterMeetingsByTimeRange, DropsMeetingsOutsideTheWindow) {
  const std::string meetings =
      R"({"meeting_number":3,"meeting_info_list":[{"id":1,"start_time":"100","end_time":"200"},)"
      R"({"id":2,"start_time":50000000000000,"end_time":60000000000000},{"id":3,"start_time":"5","end_time":"300"},"x"]})";
  // A window of 0 to 0 filters nothing, yet the text is rewritten: meeting_number goes from 3 to
  // 4, the length of the list with the bare "x" counted.
  EXPECT_EQ(
      FilterMeetingsByTimeRange(meetings, "meeting_info_list", "start_time", "end_time", 0, 0),
      R"({"meeting_info_list":[{"end_time":"200","id":1,"start_time":"100"},)"
      R"({"end_time":60000000000000,"id":2,"start_time":50000000000000},{"end_time":"300","id":3,"start_time":"5"},"x"],"meeting_number":4})");
  // Meeting 1 runs from 100 to 200, inside 50 to 250, and stays. Meeting 3 starts at 5, before the
  // window, and meeting 2 lies far past it. The "x" has no times to compare and stays, so the new
  // count is 2.
  EXPECT_EQ(
      FilterMeetingsByTimeRange(meetings, "meeting_info_list", "start_time", "end_time", 50, 250),
      R"({"meeting_info_list":[{"end_time":"200","id":1,"start_time":"100"},"x"],"meeting_number":2})");
  // With an empty list, or a member that is no list, the text stays as it is and gains no
  // meeting_number.
  EXPECT_EQ(FilterMeetingsByTimeRange(R"({"list":[]})", "list", "s", "e", 1, 2), R"({"list":[]})");
  EXPECT_EQ(FilterMeetingsByTimeRange(R"({"list":1})", "list", "s", "e", 1, 2), R"({"list":1})");
}

TEST(ISO8601ToTimeStamp, ReadsBothFormsWithAZone) {
  // 14:00 at +08:00 is 06:00 UTC, hence the repeated 1773295200. The fraction of 59.999 is cut,
  // not rounded, which adds 59 seconds. A negative offset moves the time forward: 00:00-01:30 is
  // 01:30 UTC.
  const struct {
    const char* text;
    std::int64_t seconds;
  } good[] = {
      {"2026-03-12T14:00+08:00", 1773295200}, {"2026-03-12T14:00:00+08:00", 1773295200},
      {"2026-03-12T06:00:00Z", 1773295200},   {"2026-03-12T06:00:59.999Z", 1773295259},
      {"2024-02-29T00:00-01:30", 1709170200},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ISO8601ToTimeStamp(c.text).value(), c.seconds);
  }
  for (const char* bad : {"2026-03-12T14:00", "2026-03-12 14:00+08:00", "2026-02-30T14:00Z",
                          "2026-03-12T24:00Z", "2026-03-12T14:00:60Z", "2026-3-12T14:00Z", ""}) {
    SCOPED_TRACE(bad);
    auto parsed = ISO8601ToTimeStamp(bad);
    // Only a failed result has an error to read, so the assertion leaves the test here instead of
    // going on.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().Code(), 1000);
    EXPECT_EQ(parsed.error().Message(),
              std::string("failed to parse time format: ") + bad +
                  ", supported formats: YYYY-MM-DDTHH:MM:SS±HH:MM or YYYY-MM-DDTHH:MM±HH:MM (Z "
                  "for UTC)");
  }
}

TEST(TimeStampToISO8601, WritesTheLocalZone) {
  testing::ScopedEnv env;
  // The C library keeps its own copy of the zone, so each change of TZ needs a tzset() before the
  // next conversion can be relied on to use it.
  env.Set("TZ", "UTC");
  ::tzset();
  EXPECT_EQ(TimeStampToISO8601(1773295200), "2026-03-12T06:00:00Z");
  EXPECT_EQ(TimeStampToISO8601(0), "");
  env.Set("TZ", "Asia/Shanghai");
  ::tzset();
  EXPECT_EQ(TimeStampToISO8601(1773295200), "2026-03-12T14:00:00+08:00");
  // Without this the C library would keep the +08:00 zone for tests that run later in the same
  // process.
  env.Set("TZ", "UTC");
  ::tzset();
}

TEST(DurationSecondsToHMS, DropsTheHoursBelowOneHour) {
  EXPECT_EQ(durationSecondsToHMS(59), "00:59");
  EXPECT_EQ(durationSecondsToHMS(3600), "01:00:00");
  EXPECT_EQ(durationSecondsToHMS(3661), "01:01:01");
}

TEST(CharacterLimit, CountsCharactersNotBytes) {
  std::string fifty;
  // One character of three bytes: the full string has 50 characters in 150 bytes, so a limit on
  // bytes would refuse it. Exactly 50 is still allowed.
  for (int i = 0; i < 50; ++i) fifty += "\xe4\xbc\x9a";
  EXPECT_TRUE(CharacterLimit("subject", fifty, 50));
  auto over = CharacterLimit("subject", fifty + "\xe4\xbc\x9a", 50);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Code(), 1000);
  EXPECT_EQ(over.error().Message(),
            "flag:subject, character limit exceeded, limit: 50, actual: 51");
  // The literal is split because a hex escape takes every hex digit that follows, and "ab" would
  // be read as part of it. Two stray bytes and two letters make 4.
  EXPECT_EQ(CharacterLimit("f",
                           "\xff\xfe"
                           "ab",
                           3)
                .error()
                .Message(),
            "flag:f, character limit exceeded, limit: 3, actual: 4");
}

// Each byte of an ill-formed sequence counts as one character; well-formed ones count once.
TEST(CharacterLimit, CountsEachByteOfAnIllFormedSequence) {
  const struct {
    const char* name;
    std::string text;
    std::int64_t count;
  } cases[] = {
      {"two, three and four bytes", "\xc3\xa9\xe4\xbc\x9a\xf0\x9f\x98\x80", 3},
      {"highest code point", "\xf4\x8f\xbf\xbf", 1},
      {"overlong two bytes", "\xc0\xaf", 2},
      {"overlong three bytes", "\xe0\x80\xaf", 3},
      {"overlong four bytes", "\xf0\x80\x80\xaf", 4},
      {"encoded surrogate", "\xed\xa0\x80", 3},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 4},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", 5},
      {"six-byte lead", "\xfc\x84\x80\x80\x80\x80", 6},
      {"cut short before ASCII",
       "\xe4\xbc"
       "a",
       3},
      {"lone continuation", "\x80", 1},
  };
  // Passing at the count and failing one below it fixes the count exactly. The lone continuation
  // byte is thereby tried with a limit of 0, which is a real limit and not a sign for unlimited.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(CharacterLimit("f", c.text, c.count));
    auto over = CharacterLimit("f", c.text, c.count - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().Message(),
              "flag:f, character limit exceeded, limit: " + std::to_string(c.count - 1) +
                  ", actual: " + std::to_string(c.count));
  }
}

}  // namespace
}  // namespace confab::internal::utils
