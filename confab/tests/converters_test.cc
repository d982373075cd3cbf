/*
 * Checks how numeric and text codes from service replies become readable values. The label tables
 * map a code to a fixed text or a fallback; the converters wrap such lookups, and time, duration
 * and base64 decoding, as functions from one JSON value to another. A value that a converter
 * cannot handle comes back unchanged, which is what lets ConvertFields apply it to whatever a
 * field holds.
 */
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "confab/internal/utils/enumerate/enumerate.h"
#include "confab/internal/utils/utils.h"
#include "confab/tests/scoped_env.h"

namespace confab::internal::utils {
namespace {

using platform::json::Value;

// The fallback belongs to the table: most give "Unknown", the join type gives "unknown". A gap
// between rows, such as instance type 11, is treated as a code without a label.
TEST(LabelTables, GiveTheirLabelsOrTheirFallback) {
  const struct {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"instance type", enumerate::InstanceTypeName(8), "小程序"},
      {"instance type without a row", enumerate::InstanceTypeName(11), "Unknown"},
      {"instance type far", enumerate::InstanceTypeName(86), "Solanar AR/VR"},
      {"meeting type", enumerate::MeetingTypeName(2), "Quillo专属会议"},
      {"meeting type without a row", enumerate::MeetingTypeName(3), "Unknown"},
      {"recurring", enumerate::MeetingRecurringTypeName(1), "每周一至周五"},
      {"until", enumerate::MeetingRecurringUntilTypeName(1), "按次数结束重复"},
      {"status ended", enumerate::MeetingStatusName("MEETING_STATE_ENDED"), "已删除"},
      {"status in search", enumerate::MeetingStatusInSearchName("in_progress"), "进行中"},
      {"join role", enumerate::MeetingUserJoinRoleName("hoster"), "主持人"},
      {"user role", enumerate::MeetingUserRoleName(7), "创建者+联席主持人"},
      {"join type lower-case fallback", enumerate::MeetingJoinTypeName(9), "unknown"},
      {"sub meetings", enumerate::ShowAllSubMeetingsName(1), "yes"},
      {"audio detect", enumerate::RecordAudioDetectName(0), "未完成"},
      {"record state without row 0", enumerate::RecordStateName(0), "Unknown"},
      {"record type", enumerate::RecordTypeName(5), "音频录制"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // The mask is read bit by bit: 5 is 1 + 4, so the labels of those two bits come out, lowest
  // first.
  EXPECT_EQ(enumerate::CorpLockMaskNames(5),
            (std::vector<std::string>{"Text Watermark", "Auto Recording"}));
  // A bit without a label adds nothing, not even a fallback text, so 16 gives an empty list.
  EXPECT_TRUE(enumerate::CorpLockMaskNames(16).empty());
}

TEST(Converters, ReplaceTheValuesTheyHandle) {
  // Numbers are cut, not rounded, so 2.9 is looked up as 2; in text, leading blanks and whatever
  // follows the digits are skipped, so " 2x" is 2 as well. Durations are in milliseconds: 3725000
  // is 3725 seconds, or 1 hour, 2 minutes and 5 seconds, and the hours are left out for 61000.
  const struct {
    const char* name;
    const FieldConverter& converter;
    Value in;
    Value out;
  } cases[] = {
      {"integer code", MeetingTypeConverter, Value(2), Value("Quillo专属会议")},
      {"fraction cut", MeetingTypeConverter, Value(2.9), Value("Quillo专属会议")},
      {"text code", MeetingTypeConverter, Value(" 2x"), Value("Quillo专属会议")},
      {"unknown code", MeetingTypeConverter, Value(3), Value("Unknown")},
      {"lower-case fallback", MeetingJoinTypeConverter, Value(9), Value("unknown")},
      {"boolean stays", MeetingTypeConverter, Value(true), Value(true)},
      {"text without number stays", MeetingTypeConverter, Value("x"), Value("x")},
      {"status", MeetingStatusConverter, Value("MEETING_STATE_ENDED"), Value("已删除")},
      {"status number stays", MeetingStatusConverter, Value(1), Value(1)},
      {"duration minutes", DurationConverter, Value(61000), Value("01:01")},
      {"duration hours", DurationConverter, Value(3725000), Value("01:02:05")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.converter(c.in), c.out);
  }
}

TEST(Converters, TimestampsInSecondsOrMillisecondsReadAlike) {
  testing::ScopedEnv env;
  // The C library keeps the zone it has read, so tzset has to follow the change; the expected
  // texts end in Z and hold for UTC.
  env.Set("TZ", "UTC");
  ::tzset();
  EXPECT_EQ(TimestampConverter(Value(1773295200)), Value("2026-03-12T06:00:00Z"));
  // The same moment in milliseconds: the size of the number decides the unit, and the 123
  // milliseconds are dropped.
  EXPECT_EQ(TimestampConverter(Value(1773295200123.0)), Value("2026-03-12T06:00:00Z"));
  EXPECT_EQ(TimestampConverter(Value("1773295200")), Value("2026-03-12T06:00:00Z"));
  // Zero stands for no time and gives an empty text, not the year 1970; null stays null.
  EXPECT_EQ(TimestampConverter(Value(0)), Value(""));
  EXPECT_EQ(TimestampConverter(Value(nullptr)), Value(nullptr));
}

TEST(Converters, Base64TextIsDecodedInEitherAlphabet) {
  EXPECT_EQ(Base64DecodeConverter(Value("YWJj")), Value("abc"));
  // The URL alphabet: "-", "_" and "8" are 62, 63 and 60, whose bits join to 0xfb 0xff.
  EXPECT_EQ(Base64DecodeConverter(Value("-_8=")), Value("\xfb\xff"));
  EXPECT_EQ(Base64DecodeConverter(Value("not base64!")), Value("not base64!"));
  // Any text that happens to be valid base64 is decoded, even if it was meant as a plain word, so
  // this converter suits just those fields known to be encoded.
  EXPECT_EQ(Base64DecodeConverter(Value("abcd")), Value("i\xb7\x1d")) << "decoded all the same";
  EXPECT_EQ(Base64DecodeConverter(Value(5)), Value(5));
}

TEST(Converters, WorkInsideConvertFields) {
  // The named field is converted in each object of the nested list, whether its code is a number
  // or text, and the rest of the document keeps its form.
  EXPECT_EQ(ConvertFields(R"({"list":[{"meeting_type":1},{"meeting_type":"9"}]})", 10,
                          {{"meeting_type", MeetingTypeConverter}}),
            R"({"list":[{"meeting_type":"周期性会议"},{"meeting_type":"Unknown"}]})");
}

}  // namespace
}  // namespace confab::internal::utils
