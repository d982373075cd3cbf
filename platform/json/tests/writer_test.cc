/*
 * Pins down the exact text that Encode and Writer produce, so a change of a single byte in the
 * output fails here. Plain values and Value trees go through the Json helper, which turns a
 * failure into readable text. Block and Page show records that list their members through
 * WriteJson, and the last tests drive a Writer by hand, both correctly and in wrong orders of
 * calls.
 */
#include "platform/json/writer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::json {
namespace {

// Turns an error into text as well, so a failed Encode shows its reason in the comparison instead
// of dereferencing a result that holds no string.
std::string Text(const tl::expected<std::string, Error>& result) {
  return result ? *result : "<error: " + result.error().message + ">";
}

// Without options the layout is compact and HTML characters are escaped, which several
// expectations below rely on.
template <class T>
std::string Json(const T& value, WriteOptions options = {}) {
  return Text(Encode(value, options));
}

struct NumberCase {
  double value;
  std::string text;
};

// Positional form runs from 1e-6 up to, but not including, 1e21. Digits are the fewest that read
// back as the same double, then zeros fill the places left: 999999999999999868928 needs sixteen
// nines, so it is written as those followed by five zeros.
TEST(WriterNumbers, ShortestDigitsPositionalInsideTheUsualRangeExponentOutside) {
  const NumberCase cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {3.0, "3"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {9007199254740993.0, "9007199254740992"},
      {1e20, "100000000000000000000"},
      {123456789012345678901.0, "123456789012345680000"},
      {999999999999999868928.0, "999999999999999900000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {2.5e25, "2.5e+25"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {1e-6, "0.000001"},
      {0.000001234, "0.000001234"},
      {-0.0000015, "-0.0000015"},
      {1e-7, "1e-7"},
      {1.23e-7, "1.23e-7"},
      {1.5e-10, "1.5e-10"},
      {1e-300, "1e-300"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Json(c.value), c.text);
    // A bare double and one held in a Value must give the same text.
    EXPECT_EQ(Json(Value(c.value)), c.text);
  }
}

TEST(WriterNumbers, IntegersAreWrittenExactly) {
  EXPECT_EQ(Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  // As an integer this keeps its last digit; the same number as a double is written as
  // 9007199254740992 in the test above.
  EXPECT_EQ(Json(Value(std::int64_t{9007199254740993})), "9007199254740993");
  // The literal 0 could also convert to a null pointer, but the integer constructor is an exact
  // match and is chosen.
  EXPECT_EQ(Json(Value(0)), "0");
}

TEST(WriterNumbers, NanAndInfinitiesAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Encode(nan).error().message, "NaN has no JSON text");
  EXPECT_EQ(Encode(inf).error().message, "+Inf has no JSON text");
  // The infinity sits inside an array, after a good element, and still makes the whole Encode
  // fail.
  EXPECT_EQ(Encode(Value(Array{Value(1), Value(-inf)})).error().message, "-Inf has no JSON text");
}

struct StringCase {
  std::string name;
  std::string input;
  std::string escaped;    // with escape_html
  std::string unescaped;  // without escape_html
};

// Some literals are split in two because a \x escape takes in all hex digits that follow: "\x82"
// and "a" joined in one literal would be read as a single escape.
TEST(WriterStrings, EscapesAndReplacements) {
  const StringCase cases[] = {
      {"plain", "abc", R"("abc")", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")",
       R"("\u0000\u0001\u001f")"},
      {"slash stays", "/", "\"/\"", "\"/\""},
      {"delete and the C1 controls",
       "\x7f\xc2\x80\xc2\x9b"
       "2J\xc2\x9f\xc2\xa0",
       R"("\u007f\u0080\u009b2J\u009f)"
       "\xc2\xa0\"",
       R"("\u007f\u0080\u009b2J\u009f)"
       "\xc2\xa0\""},
      {"html characters", "<a>&", R"("\u003ca\u003e\u0026")", R"("<a>&")"},
      {"line and paragraph separators", "\u2028x\u2029", R"("\u2028x\u2029")",
       R"("\u2028x\u2029")"},
      {"multi-byte characters stay", "é€😀", "\"é€😀\"", "\"é€😀\""},
      {"invalid lead byte",
       "a\xff"
       "b",
       R"("a\ufffdb")", R"("a\ufffdb")"},
      {"truncated at end", "\xc3", R"("\ufffd")", R"("\ufffd")"},
      {"truncated three-byte",
       "\xe2\x82"
       "a",
       R"("\ufffda")", R"("\ufffda")"},
      {"bad second byte", "\xe2(\xa1", R"("\ufffd(\ufffd")", R"("\ufffd(\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
      {"overlong slash", "\xc0\xaf", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
       R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"truncated four-byte",
       "\xf0\x9f\x98"
       "a",
       R"("\ufffda")", R"("\ufffda")"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only <, > and & depend on this option; control characters and the two separators are escaped
    // either way.
    EXPECT_EQ(Json(c.input, {.escape_html = true}), c.escaped);
    EXPECT_EQ(Json(c.input, {.escape_html = false}), c.unescaped);
  }
}

TEST(WriterStrings, MemberNamesFollowTheSameRules) {
  Value value(Object{{"<k>\n", Value(1)}});
  EXPECT_EQ(Json(value), R"({"\u003ck\u003e\n":1})");
  EXPECT_EQ(Json(value, {.escape_html = false}), R"({"<k>\n":1})");
}

TEST(WriterLayout, CompactAndIndentedForms) {
  // Members are given out of order on purpose, as the object sorts them by key. Empty containers
  // stay on one line even when indented.
  const Value value(Object{
      {"d", Value(Object{{"e", Value()}})},
      {"a", Value(Array{Value(1), Value("x")})},
      {"c", Value(Array{})},
      {"b", Value(Object{})},
      {"f", Value(true)},
  });
  EXPECT_EQ(Json(value), R"({"a":[1,"x"],"b":{},"c":[],"d":{"e":null},"f":true})");
  EXPECT_EQ(Json(value, {.layout = Layout::kIndented}),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"e\": null\n"
            "  },\n"
            "  \"f\": true\n"
            "}");
  EXPECT_EQ(Json(Value(Object{}), {.layout = Layout::kIndented}), "{}");
  EXPECT_EQ(Json(Value("top"), {.layout = Layout::kIndented}), R"("top")");
}

// The key \x7f comes before "é", whose first byte is 0xC3. Comparing bytes as signed would put "é"
// first. "B" precedes "a" because 0x42 is below 0x61, and "a" precedes "aa" as its prefix.
TEST(WriterLayout, ObjectMembersComeOutInUnsignedByteOrder) {
  const Value value(Object{{"b", Value(1)},
                           {"é", Value(2)},
                           {"aa", Value(3)},
                           {"\x7f", Value(4)},
                           {"B", Value(5)},
                           {"", Value(6)},
                           {"a", Value(7)}});
  EXPECT_EQ(Json(value), "{\"\":6,\"B\":5,\"a\":7,\"aa\":3,\"b\":1,\"\\u007f\":4,\"é\":2}");
}

struct Block {
  std::string words;
  double confidence = 0;
  std::vector<std::int64_t> rows;
  std::optional<std::vector<std::string>> tags;
  bool flag = false;
};

// Lists members without opening or closing an object; the braces around them are not its task.
// `tags` uses plain Member, so an absent list is written as null and an empty one as [], while
// empty `rows` and a false `flag` disappear.
void WriteJson(Writer& w, const Block& b) {
  w.Member("words", b.words)
      .Member("confidence", b.confidence)
      .MemberUnlessEmpty("rows", b.rows)
      .Member("tags", b.tags)
      .MemberUnlessEmpty("flag", b.flag);
}

struct Page {
  std::string title;
  std::int64_t number = 0;
  std::vector<Block> blocks;
  std::optional<Block> extra;
};

void WriteJson(Writer& w, const Page& p) {
  w.MemberUnlessEmpty("title", p.title)
      .MemberUnlessEmpty("number", p.number)
      .Member("blocks", p.blocks)
      .MemberUnlessEmpty("extra", p.extra);
}

TEST(WriterRecords, MembersInDeclaredOrderWithEmptyOnesLeftOut) {
  Page page;
  // `blocks` is written with Member, so it remains as [] when all other members of a default Page
  // are left out.
  EXPECT_EQ(Json(page), R"({"blocks":[]})");

  page.title = "a&b";
  page.number = 3;
  page.blocks = {Block{"zeta", 0.5, {2, 1}, std::vector<std::string>{}, true},
                 Block{"alpha", 1, {}, std::nullopt, false}};
  // A held record does not count as empty even if all its fields are defaults, so "extra" appears,
  // while its own empty `rows` and `flag` are dropped.
  page.extra = Block{};
  EXPECT_EQ(Json(page), R"({"title":"a\u0026b","number":3,"blocks":[)"
                        R"({"words":"zeta","confidence":0.5,"rows":[2,1],"tags":[],"flag":true},)"
                        R"({"words":"alpha","confidence":1,"tags":null}],)"
                        R"("extra":{"words":"","confidence":0,"tags":null}})");
}

TEST(WriterRecords, IndentedRecordWithMixedMembers) {
  // The record's members keep the order of the calls, but those of the Value tree are sorted, so
  // "a" comes before "b". The tree continues the indentation of the record around it.
  Writer w({.layout = Layout::kIndented});
  w.BeginObject()
      .Member("trace_id", "t1")
      .Key("data")
      .WriteValue(Value(Object{{"b", Value(1.0)}, {"a", Value(Array{})}}))
      .Member("hints", std::vector<std::string>{"x"})
      .EndObject();
  // Finish can be called only on an rvalue, so the move marks the writer as used up.
  EXPECT_EQ(Text(std::move(w).Finish()),
            "{\n"
            "  \"trace_id\": \"t1\",\n"
            "  \"data\": {\n"
            "    \"a\": [],\n"
            "    \"b\": 1\n"
            "  },\n"
            "  \"hints\": [\n"
            "    \"x\"\n"
            "  ]\n"
            "}");
}

struct MisuseCase {
  std::string name;
  void (*calls)(Writer&);
  std::string error;
};

// The calls report nothing themselves; the error shows up at Finish. In the last case Key("k")
// inside an array is a misuse too, but the earlier NaN is what gets reported.
TEST(WriterMisuse, FirstMisuseIsReported) {
  const MisuseCase cases[] = {
      {"nothing", [](Writer&) {}, "nothing was written"},
      {"value without name", [](Writer& w) { w.BeginObject().Int(1).EndObject(); },
       "a value was written where a member name is due"},
      {"name in array", [](Writer& w) { w.BeginArray().Key("k").EndArray(); },
       "a member name was written where a value is due"},
      {"two names", [](Writer& w) { w.BeginObject().Key("a").Key("b"); },
       "a member name was written where a value is due"},
      {"name without value", [](Writer& w) { w.BeginObject().Key("a").EndObject(); },
       "an object was closed where none is open or a member lacks its value"},
      {"array closed as object", [](Writer& w) { w.BeginArray().EndObject(); },
       "an object was closed where none is open or a member lacks its value"},
      {"object closed as array", [](Writer& w) { w.BeginObject().EndArray(); },
       "an array was closed where none is open"},
      {"left open", [](Writer& w) { w.BeginArray().Int(1); }, "an object or array was left open"},
      {"two top-level values", [](Writer& w) { w.Int(1).Int(2); },
       "a second top-level value was written"},
      {"first failure wins", [](Writer& w) { w.BeginArray().Double(NAN).Key("k"); },
       "NaN has no JSON text"},
  };
  for (const MisuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure stays with its writer, so each case needs a new one.
    Writer w;
    c.calls(w);
    auto text = std::move(w).Finish();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, c.error);
  }
}

}  // namespace
}  // namespace platform::json
