/*
 * Checks both ways of reading JSON text: Parse, which gives a generic Value, and Decode, which
 * fills records through their ReadJson overloads. Parsed values are compared either as text, after
 * being encoded again, or directly as Values. The records nest from Response through Result and
 * WordsBlock to CharItem, so one document runs the whole chain of overloads and an error's path
 * grows along it. Refusals are compared by their full message, so a change of wording in the
 * parser or decoder fails here too.
 */
#include "platform/json/decoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::json {
namespace {

// Either failure comes back as text in angle brackets, so a table can compare one string per case
// and a mismatch prints the error message instead of reading an absent result.
std::string Compact(std::string_view text) {
  auto value = Parse(text);
  if (!value) return "<error: " + value.error().message + ">";
  auto out = Encode(*value, {.escape_html = false});
  return out ? *out : "<error: " + out.error().message + ">";
}

// `rewritten` is the text Compact must give for `input`, not the input itself.
struct ParseCase {
  std::string name;
  std::string input;
  std::string rewritten;
};

// 9007199254740993 is 2^53 + 1, which no double holds, so getting it back shows that integers keep
// their exact digits; 12345678901234567890 fits only an unsigned 64-bit integer. The 30-digit
// number fits neither and falls back to a double, printed with an exponent because it is at least
// 1e21. In the invalid UTF-8 case \xff gives one U+FFFD and the cut-short pair \xe2\x82 gives a
// single one, two in all.
TEST(Parse, GenericValuesRewrittenCompactly) {
  const ParseCase cases[] = {
      {"keys sorted", R"({"b":1,"a":{"d":2,"c":3}})", R"({"a":{"c":3,"d":2},"b":1})"},
      {"white space", " \t\n{ \"a\" : [ 1 , true , null ] }\r\n", R"({"a":[1,true,null]})"},
      {"last duplicate wins", R"({"a":1,"a":2})", R"({"a":2})"},
      {"numbers through double, 64-bit integers exactly",
       "[9007199254740993,12345678901234567890,1E2,-1.50,1e-7]",
       "[9007199254740993,12345678901234567890,100,-1.5,1e-7]"},
      {"integer beyond every integer type", "123456789012345678901234567890",
       "1.2345678901234568e+29"},
      {"escapes decoded", R"("\u00e9\n\/\ud83d\ude00")", "\"é\\n/😀\""},
      {"invalid utf-8 becomes U+FFFD", "\"a\xff\xe2\x82z\"", "\"a\xEF\xBF\xBD\xEF\xBF\xBDz\""},
      {"lone high surrogate", R"("\ud800x")", "\"\xEF\xBF\xBDx\""},
      {"lone low surrogate", R"("\udc00")", "\"\xEF\xBF\xBD\""},
      {"high surrogate before another escape", R"("\ud800\u0041")",
       "\"\xEF\xBF\xBD"
       "A\""},
      {"two high surrogates then a pair", R"("\ud800\ud83d\ude00")", "\"\xEF\xBF\xBD😀\""},
      {"escaped backslash before u", R"("\\ud800")", R"("\\ud800")"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT lets the remaining cases run after a mismatch, and the trace above names the case
    // that failed.
    EXPECT_EQ(Compact(c.input), c.rewritten);
  }
}

// Kept, the bytes that are not UTF-8 inside strings read as they came, the escape of a lone
// surrogate as its own text, and every U+FFFD of the input itself (written or escaped) stays one.
TEST(Parse, BytesThatAreNotUtf8InStringsCanBeKept) {
  const struct {
    const char* name;
    std::string input;
    Value read;
  } cases[] = {
      {"a byte that starts no character", "\"Ann\xff\"", Value("Ann\xff")},
      {"a character cut short", "\"a\xe2\x82z\"", Value("a\xe2\x82z")},
      {"overlong form and encoded surrogate", "\"\xc0\xaf\xed\xa0\x80\"",
       Value("\xc0\xaf\xed\xa0\x80")},
      {"U+FFFD of the input around them",
       "\"\xEF\xBF\xBD\xff\\ufffd\xfe\\uFFFD\\ud800\xfd\\udc00\"",
       Value("\xEF\xBF\xBD\xff\xEF\xBF\xBD\xfe\xEF\xBF\xBD\\ud800\xfd\\udc00")},
      {"escapes around them", "\"\\\"\xff\\\\\xfe\\u00e9\"", Value("\"\xff\\\xfe\xC3\xA9")},
      {"high surrogate at the end", R"("Ann\ud800")", Value(R"(Ann\ud800)")},
      {"lone low surrogate", R"("\udc00Ann")", Value(R"(\udc00Ann)")},
      {"high surrogate before another escape", R"("\ud800\u0041")", Value(R"(\ud800A)")},
      {"high surrogate before a character", R"("\uD800x")", Value(R"(\uD800x)")},
      {"lone surrogates beside a pair", R"("\udc00\ud83d\ude00\ud800")", Value("\\udc00😀\\ud800")},
      {"in member names and later strings", "{\"ok\":[\"x\",\"\xff\"],\"k\xfe\":\"v\xfd\"}",
       Value(Object{{"k\xfe", Value("v\xfd")}, {"ok", Value(Array{Value("x"), Value("\xff")})}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = Parse(c.input, InvalidUtf8::kKept);
    // The value is read on the next line, so a failure must stop here; ASSERT leaves the whole
    // test, not just this case.
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_EQ(*value, c.read);
  }
  EXPECT_EQ(*Parse("\"Ann\xff\""), Value("Ann\xEF\xBF\xBD")) << "replaced unless kept";
  // Outside a string the bad byte is still replaced in the text the parser reads, but it is not
  // noted for putting back, and U+FFFD cannot start a value.
  EXPECT_FALSE(Parse("[1,\xff]", InvalidUtf8::kKept).has_value())
      << "outside a string, still not JSON";
}

// A number written without a fraction must still be available through if_double, so callers need
// not care how it was spelled.
TEST(Parse, NumbersAreDoubles) {
  auto value = Parse(R"({"n":7})");
  ASSERT_TRUE(value.has_value());
  const Value* n = value->Find("n");
  // Both pointers are asserted before use, since reading through a null one would bring down the
  // test program instead of failing this test.
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->if_double(), nullptr);
  EXPECT_EQ(*n->if_double(), 7.0);
}

// Shared by the Parse and Decode tables; `error` is the complete message, not a part of it.
struct RefusedCase {
  std::string name;
  std::string input;
  std::string error;
};

// Inputs with a NUL byte pass their length to std::string, because the constructor without one
// stops at the first NUL. Some literals are split in two because a \x escape takes every hex digit
// after it: "\x9B31m" in one piece would read 9B31 as one number.
TEST(Parse, MalformedInputIsRefused) {
  // NUL offsets count from 0, while columns count from 1 in bytes of the text the parser reads,
  // after replacement. In the case with three bad bytes, the input up to x is 8 bytes, each bad
  // byte becomes a three-byte U+FFFD (17), y makes 18, and the end is met at column 19. The
  // excerpt still shows the input's own bytes.
  const RefusedCase cases[] = {
      {"empty", "",
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"trailing text", "{} x",
       "parse error at line 1, column 4: syntax error while parsing value - invalid literal; "
       "last read: '{} x'; expected end of input"},
      {"number out of double range", "[1e400]", "number overflow parsing '1e400'"},
      {"unquoted key", "{a:1}",
       "parse error at line 1, column 2: syntax error while parsing object key - invalid "
       "literal; last read: '{a'; expected string literal"},
      {"nul byte between two values", std::string("{\"a\":1}\0{\"b\":2}", 15),
       "invalid NUL byte at offset 7"},
      {"nul byte after white space", std::string("[1] \0", 5), "invalid NUL byte at offset 4"},
      {"nul byte inside a string", std::string("\"a\0b\"", 5), "invalid NUL byte at offset 2"},
      {"nul byte alone", std::string("\0", 1), "invalid NUL byte at offset 0"},
      {"byte-order mark at the start", "\xEF\xBB\xBF{\"a\":1}",
       "invalid byte-order mark at the start"},
      {"byte-order mark after the value", "{}\xEF\xBB\xBF",
       "parse error at line 1, column 3: syntax error while parsing value - invalid literal; "
       "last read: '{}\\xef'; expected end of input"},
      {"second value after white space", "{} {}",
       "parse error at line 1, column 4: syntax error while parsing value - unexpected '{'; "
       "expected end of input"},
      // The excerpt shows the input's own bytes as text, whatever the parser read.
      {"C1 controls",
       "{\"a\": \"\xC2\x9B"
       "31m\xC2\x9D"
       "0;t\xC2\x9C",
       "parse error at line 1, column 20: syntax error while parsing value - invalid string: "
       "missing closing quote; last read: '\"\\u009b31m\\u009d0;t\\u009c'"},
      {"DEL", "{\"a\": \"x\x7Fy",
       "parse error at line 1, column 11: syntax error while parsing value - invalid string: "
       "missing closing quote; last read: '\"x\\x7fy'"},
      {"bytes that are not UTF-8, not replaced", "{\"a\": \"x\xFF\xFE\x9By",
       "parse error at line 1, column 19: syntax error while parsing value - invalid string: "
       "missing closing quote; last read: '\"x\\xff\\xfe\\x9by'"},
      {"an invalid byte before the token", "[\"\xFF\", x\x1B]",
       "parse error at line 1, column 9: syntax error while parsing value - invalid literal; "
       "last read: '\"\\xff\", x'"},
      {"a control byte in the parser's own form", "[\"a\x1B\"]",
       "parse error at line 1, column 4: syntax error while parsing value - invalid string: "
       "control character U+001B (ESC) must be escaped to \\u001B; last read: '\"a<U+001B>'"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = Parse(c.input);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, c.error);
  }
}

// The scalar in the middle adds no level: 1000 containers around it are accepted and one more is
// refused, for arrays and objects alike.
TEST(Parse, NestingIsBoundedAtMaxDepth) {
  for (const auto& [open, close] : {std::pair{"[", "]"}, std::pair{"{\"k\":", "}"}}) {
    std::string deepest;
    for (int i = 0; i < kMaxDepth; ++i) deepest += open;
    std::string tail;
    for (int i = 0; i < kMaxDepth; ++i) tail += close;
    SCOPED_TRACE(open);
    // `open` is a plain character pointer, so it is wrapped in a string to compare the text rather
    // than addresses.
    const std::string inner = std::string(open) == "[" ? "1" : "null";
    auto deepest_value = Parse(deepest + inner + tail);
    ASSERT_TRUE(deepest_value.has_value());
    // Copying and encoding must also cope with the deepest value that Parse accepts, not only
    // parsing it.
    const Value copy = *deepest_value;
    EXPECT_EQ(Encode(copy), deepest + inner + tail);
    // The extra pair sits inside the other 1000 and keeps the text well formed, so depth is the
    // only reason to refuse it.
    auto too_deep = Parse(deepest + open + inner + close + tail);
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().message, "nesting deeper than 1000 levels");
  }
}

// The JSON names differ from the members here ("char" fills `character`), so the mapping rests on
// ReadJson alone.
struct CharItem {
  std::string character;
  double confidence = 0;
};

// Field returns the decoder, which is what lets the calls be chained. The overload stands in the
// record's own namespace so that argument-dependent lookup finds it.
void ReadJson(Decoder& d, CharItem& c) {
  d.Field("char", c.character).Field("char_confidence", c.confidence);
}

// Holds both a list of records and a list of integers, so errors inside either kind of element can
// be tested.
struct WordsBlock {
  std::string words;
  double confidence = 0;
  std::vector<CharItem> chars;
  std::vector<std::int64_t> rows;
};

// Reading "char_list" leads to the CharItem overload above for each element.
void ReadJson(Decoder& d, WordsBlock& b) {
  d.Field("words", b.words)
      .Field("confidence", b.confidence)
      .Field("char_list", b.chars)
      .Field("rows", b.rows);
}

// Mixes the kinds of field the decoder must handle: plain scalars, integers of several widths, an
// optional list, an optional record and a generic Value. Only the optional ones can tell a missing
// member from one given as empty.
struct Result {
  double direction = 0;
  std::int64_t count = 0;
  std::optional<std::vector<WordsBlock>> blocks;
  std::optional<WordsBlock> first;
  bool done = false;
  std::int32_t small = 0;
  std::uint8_t byte = 0;
  Value extra;
};

// "words_block_count" is read like any other number and is not compared with the length of
// "words_block_list"; the limits test below gives it with no list at all.
void ReadJson(Decoder& d, Result& r) {
  d.Field("direction", r.direction)
      .Field("words_block_count", r.count)
      .Field("words_block_list", r.blocks)
      .Field("first", r.first)
      .Field("done", r.done)
      .Field("small", r.small)
      .Field("byte", r.byte)
      .Field("extra", r.extra);
}

// The extra level puts "result" at the front of the paths in the expected errors.
struct Response {
  Result result;
};

void ReadJson(Decoder& d, Response& r) { d.Field("result", r.result); }

// The unknown member comes first and holds nested containers, so the decoder must pass over its
// whole value before it reaches "result".
TEST(DecodeRecord, FillsNamedFieldsAndIgnoresTheRest) {
  Response response;
  ASSERT_TRUE(Decode(R"({"unknown":[1,{"x":2}],"result":{
      "direction":-1.5,"words_block_count":2,"done":true,"small":-7,"byte":255,
      "words_block_list":[{"words":"hi","confidence":1,"char_list":[{"char":"h"}],
                           "rows":[1,2]},{}],
      "extra":{"n":3,"b":[4]}}})",
                     response)
                  .has_value());
  const Result& r = response.result;
  EXPECT_EQ(r.direction, -1.5);
  EXPECT_EQ(r.count, 2);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.small, -7);
  EXPECT_EQ(r.byte, 255);
  // Presence and size are asserted before the elements are indexed below.
  ASSERT_TRUE(r.blocks.has_value());
  ASSERT_EQ(r.blocks->size(), 2u);
  EXPECT_EQ((*r.blocks)[0].words, "hi");
  // The input writes this as 1, so a double field takes a number without a fraction.
  EXPECT_EQ((*r.blocks)[0].confidence, 1.0);
  ASSERT_EQ((*r.blocks)[0].chars.size(), 1u);
  EXPECT_EQ((*r.blocks)[0].chars[0].character, "h");
  EXPECT_EQ((*r.blocks)[0].rows, (std::vector<std::int64_t>{1, 2}));
  // The second element is {}, which still counts as a block and leaves its fields at their
  // defaults.
  EXPECT_EQ((*r.blocks)[1].words, "");
  EXPECT_FALSE(r.first.has_value());
  // The generic member takes its nested value whole, without a record type for it.
  EXPECT_EQ(r.extra, Value(Object{{"b", Value(Array{Value(4.0)})}, {"n", Value(3.0)}}));
}

// The choice to keep bytes, given to Decode, applies to text fields of a record as it does to a
// parsed Value.
TEST(DecodeRecord, KeptBytesReachTheRecord) {
  WordsBlock block;
  ASSERT_TRUE(Decode("{\"words\":\"Ann\xff\"}", block, InvalidUtf8::kKept).has_value());
  EXPECT_EQ(block.words, "Ann\xff");
}

// A missing member and null both leave an optional without a value, whereas [] gives one that
// holds an empty list.
TEST(DecodeRecord, AbsentNullAndEmptyAreTold) {
  Response absent;
  ASSERT_TRUE(Decode(R"({"result":{}})", absent).has_value());
  EXPECT_FALSE(absent.result.blocks.has_value());

  Response empty;
  ASSERT_TRUE(Decode(R"({"result":{"words_block_list":[]}})", empty).has_value());
  ASSERT_TRUE(empty.result.blocks.has_value());
  EXPECT_TRUE(empty.result.blocks->empty());

  // The fields are filled beforehand so that null has something to act on: it clears the two
  // optionals but leaves the plain number at 4.
  Response nulls;
  nulls.result.direction = 4;
  nulls.result.blocks.emplace(1);
  nulls.result.first.emplace();
  ASSERT_TRUE(Decode(R"({"result":{"direction":null,"words_block_list":null,"first":null}})", nulls)
                  .has_value());
  EXPECT_EQ(nulls.result.direction, 4);
  EXPECT_FALSE(nulls.result.blocks.has_value());
  EXPECT_FALSE(nulls.result.first.has_value());

  // A null in place of the whole record is accepted rather than reported as a type mismatch.
  Response top_null;
  EXPECT_TRUE(Decode("null", top_null).has_value());
}

// The path is built from member names and element indexes counted from 0: in
// [{},{"confidence":[]}] the first block passes and the second fails, giving
// words_block_list[1].confidence. A mismatch at the top has no path, and neither do errors in the
// text itself.
TEST(DecodeRecord, TypeMismatchesAreRefusedWithTheirPath) {
  // An integer field judges the spelling, not the value: 1.0 and 1e2 are whole numbers but are
  // refused for their point or exponent. The range cases lie one step outside their types:
  // 9223372036854775808 is 2^63, 2147483648 is 2^31, and -1 is just below an unsigned byte. The
  // NUL case has a complete 13-byte record before the NUL, yet the input is refused as a whole.
  const RefusedCase cases[] = {
      {"top level", "[]", "expected an object, found an array"},
      {"record member", R"({"result":"x"})", "result: expected an object, found a string"},
      {"double field", R"({"result":{"direction":"1"}})",
       "result.direction: expected a number, found a string"},
      {"string field", R"({"result":{"first":{"words":5}}})",
       "result.first.words: expected a string, found a number"},
      {"bool field", R"({"result":{"done":1}})", "result.done: expected a boolean, found a number"},
      {"array field", R"({"result":{"words_block_list":{}}})",
       "result.words_block_list: expected an array, found an object"},
      {"inside an element", R"({"result":{"words_block_list":[{},{"confidence":[]}]}})",
       "result.words_block_list[1].confidence: expected a number, found an array"},
      {"nested element", R"({"result":{"first":{"char_list":[{"char":true}]}}})",
       "result.first.char_list[0].char: expected a string, found a boolean"},
      {"fraction in integer", R"({"result":{"words_block_count":1.5}})",
       "result.words_block_count: expected an integer, found a number with a fraction or "
       "exponent"},
      {"point in integer", R"({"result":{"words_block_count":1.0}})",
       "result.words_block_count: expected an integer, found a number with a fraction or "
       "exponent"},
      {"exponent in integer", R"({"result":{"words_block_count":1e2}})",
       "result.words_block_count: expected an integer, found a number with a fraction or "
       "exponent"},
      {"above int64", R"({"result":{"words_block_count":9223372036854775808}})",
       "result.words_block_count: expected an integer, found an integer out of range"},
      {"above int32", R"({"result":{"small":2147483648}})",
       "result.small: expected an integer, found an integer out of range"},
      {"negative into unsigned", R"({"result":{"byte":-1}})",
       "result.byte: expected an integer, found an integer out of range"},
      {"integer list element", R"({"result":{"first":{"rows":[1,"2"]}}})",
       "result.first.rows[1]: expected an integer, found a string"},
      {"malformed text", R"({"result":)",
       "parse error at line 1, column 11: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"nul byte after the record", std::string("{\"result\":{}}\0{\"result\":[]}", 27),
       "invalid NUL byte at offset 13"},
      {"byte-order mark before the record", "\xEF\xBB\xBF{\"result\":{}}",
       "invalid byte-order mark at the start"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case keeps fields filled before one refusal from reaching the next.
    Response response;
    auto decoded = Decode(c.input, response);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

// These are the last values inside the ranges refused above. The lower limit matters on its own:
// its magnitude, 2^63, does not fit a signed 64-bit integer, so digits read as positive and
// negated afterwards would overflow.
TEST(DecodeRecord, IntegerLimitsAreAccepted) {
  Response response;
  ASSERT_TRUE(Decode(R"({"result":{"words_block_count":-9223372036854775808,"small":2147483647}})",
                     response)
                  .has_value());
  EXPECT_EQ(response.result.count, INT64_MIN);
  EXPECT_EQ(response.result.small, 2147483647);
}

// The target need not be a record: a vector or a lone integer can take the whole document.
TEST(DecodeRecord, ScalarsAndListsAtTheTop) {
  std::vector<std::string> words;
  ASSERT_TRUE(Decode(R"(["a","b"])", words).has_value());
  EXPECT_EQ(words, (std::vector<std::string>{"a", "b"}));
  std::int64_t n = 0;
  // No member leads to this value, so the message starts without a path.
  EXPECT_EQ(Decode("\"7\"", n).error().message, "expected an integer, found a string");
}

}  // namespace
}  // namespace platform::json
