// Integers that a double cannot keep are written back with exactly their digits; every other
// number goes through a double.

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/decoder.h"
#include "platform/json/writer.h"

namespace platform::json {
namespace {

// `input` is the JSON text that is parsed and `written` the text that must come back from Encode;
// `name` also forms part of the test's name.
struct NumberCase {
  const char* name;
  const char* input;
  const char* written;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the raw bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }

// 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so it shows
// whether the digits were kept. 18446744073709551616 is one past the unsigned range and goes
// through a double: its shortest digits, 18446744073709552, are padded with zeros to
// 18446744073709552000. A decimal point has the same effect even on a whole value.
constexpr NumberCase kNumbers[] = {
    {"above 2^53", "9007199254740993", "9007199254740993"},
    {"above the signed range", "12345678901234567891", "12345678901234567891"},
    {"largest unsigned", "18446744073709551615", "18446744073709551615"},
    {"smallest signed", "-9223372036854775808", "-9223372036854775808"},
    {"largest signed", "9223372036854775807", "9223372036854775807"},
    {"2^60, exact in a double yet kept", "1152921504606846976", "1152921504606846976"},
    {"below -2^53", "-9007199254740993", "-9007199254740993"},
    {"2^53 itself", "9007199254740992", "9007199254740992"},
    {"small", "42", "42"},
    {"negative zero reads as zero", "-0", "0"},
    {"beyond 64 bits", "18446744073709551616", "18446744073709552000"},
    {"far beyond 64 bits", "123456789012345678901234", "1.2345678901234569e+23"},
    {"below the signed range", "-9223372036854775809", "-9223372036854776000"},
    {"fraction", "12345678901234567891.0", "12345678901234567000"},
    {"exponent", "1E2", "100"},
    {"trailing zeros of a fraction", "-1.50", "-1.5"},
    {"small magnitude", "0.0000001", "1e-7"},
};

class ExactIntegers : public testing::TestWithParam<NumberCase> {};

TEST_P(ExactIntegers, ParseThenWriteKeepsTheRuleOfEachNumber) {
  const NumberCase& c = GetParam();
  // The number stands alone, in an array and as a member, since the rule must not depend on where
  // it is found.
  for (const std::string& text : {std::string(c.input), "[" + std::string(c.input) + "]",
                                  R"({"n":)" + std::string(c.input) + "}"}) {
    SCOPED_TRACE(text);
    auto value = Parse(text);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    auto written = Encode(*value);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    // Replaces just the number and keeps the text around it: for 1E2, {"n":1E2} must come back as
    // {"n":100}.
    EXPECT_EQ(*written, text.substr(0, text.find(c.input)) + c.written +
                            text.substr(text.find(c.input) + std::string(c.input).size()));
  }
}

// A Value field of a record reads its numbers as Parse does.
TEST_P(ExactIntegers, ValueFieldOfARecordKeepsTheSameRule) {
  const NumberCase& c = GetParam();
  Value value;
  ASSERT_TRUE(Decode(c.input, value).has_value());
  EXPECT_EQ(Encode(value).value(), c.written);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ExactIntegers, testing::ValuesIn(kNumbers),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                           std::string name;
                           // Test names may hold letters, digits and underscores, so "above 2^53"
                           // becomes above_2_53. Case names must still differ after this
                           // replacement.
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

TEST(IntegerFields, TakeTheWholeUnsignedRangeAndRefuseWhatDoesNotFit) {
  std::uint64_t u = 0;
  ASSERT_TRUE(Decode("18446744073709551615", u).has_value());
  EXPECT_EQ(u, UINT64_MAX);
  std::int64_t i = 0;
  auto refused = Decode("12345678901234567891", i);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "expected an integer, found an integer out of range");
  // The value fits 64 unsigned bits but not 32, and is refused with the same message as for the
  // signed field.
  std::uint32_t small = 0;
  refused = Decode("12345678901234567891", small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "expected an integer, found an integer out of range");
}

TEST(IntegerValues, UnsignedValuesBuiltInCodeAreWrittenExactly) {
  EXPECT_EQ(Encode(Value(std::uint64_t{12345678901234567891u})).value(), "12345678901234567891");
  // Exact comparison works because number() and the literal both round to the nearest double.
  EXPECT_EQ(Value(std::uint64_t{12345678901234567891u}).number(), 12345678901234567891.0);
}

}  // namespace
}  // namespace platform::json
