/*
 * Checks the conversions between decimal text and 64-bit integers in both directions. Two tables
 * pair a text with its expected value and drive the signed and the unsigned parser, one test run
 * per row, where an empty optional stands for text that must be refused. Formatting is checked by
 * direct calls on zero, a negative number and the two signed extremes.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "halyard/src/store/number_text.h"

namespace halyard::store {
namespace {

struct ParseCase {
  std::string text;
  std::optional<std::int64_t> value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. The quotes keep rows such as "" and "1 " readable in a failure.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << "'" << c.text << "'"; }

class ParseInt64Test : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseInt64Test, AcceptsOnlyStrictDecimals) {
  EXPECT_EQ(parse_int64(GetParam().text), GetParam().value) << "'" << GetParam().text << "'";
}

// The limits come in pairs: 9223372036854775807 parses and one more is refused, while the negative
// side reaches one further, so a parser that read the magnitude into a signed integer and then
// negated it would lose the minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseInt64Test,
    ::testing::Values(ParseCase{"0", 0}, ParseCase{"42", 42}, ParseCase{"+42", 42},
                      ParseCase{"-42", -42}, ParseCase{"0007", 7}, ParseCase{"-0", 0},
                      ParseCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                      ParseCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                      ParseCase{"9223372036854775808", std::nullopt},
                      ParseCase{"-9223372036854775809", std::nullopt},
                      ParseCase{"99999999999999999999", std::nullopt}, ParseCase{"", std::nullopt},
                      ParseCase{"+", std::nullopt}, ParseCase{"-", std::nullopt},
                      ParseCase{"+-1", std::nullopt}, ParseCase{" 1", std::nullopt},
                      ParseCase{"1 ", std::nullopt}, ParseCase{"1.0", std::nullopt},
                      ParseCase{"1e3", std::nullopt}, ParseCase{"0x10", std::nullopt}));

struct UnsignedCase {
  std::string text;
  std::optional<std::uint64_t> value;
};

void PrintTo(const UnsignedCase& c, std::ostream* out) { *out << "'" << c.text << "'"; }

class ParseUint64Test : public ::testing::TestWithParam<UnsignedCase> {};

TEST_P(ParseUint64Test, AcceptsOnlyStrictUnsignedDecimals) {
  EXPECT_EQ(parse_uint64(GetParam().text), GetParam().value) << "'" << GetParam().text << "'";
}

// A minus sign is refused even in "-0", which the signed parser takes as 0. Both oversized rows
// have 20 digits, as the maximum does, so counting digits can't reject them; with wraparound,
// 18446744073709551616 would come out as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUint64Test,
    ::testing::Values(UnsignedCase{"0", 0}, UnsignedCase{"+42", 42}, UnsignedCase{"0007", 7},
                      UnsignedCase{"18446744073709551615",
                                   std::numeric_limits<std::uint64_t>::max()},
                      UnsignedCase{"18446744073709551616", std::nullopt},
                      UnsignedCase{"99999999999999999999", std::nullopt},
                      UnsignedCase{"", std::nullopt}, UnsignedCase{"+", std::nullopt},
                      UnsignedCase{"-0", std::nullopt}, UnsignedCase{"-1", std::nullopt},
                      UnsignedCase{"++1", std::nullopt}, UnsignedCase{" 1", std::nullopt},
                      UnsignedCase{"1-", std::nullopt}, UnsignedCase{"1.0", std::nullopt}));

TEST(FormatInt64Test, WritesPlainDecimals) {
  EXPECT_EQ(format_int64(0), "0");
  EXPECT_EQ(format_int64(-10), "-10");
  // The minimum has no positive counterpart in the type, so negating it before writing the digits
  // would overflow.
  EXPECT_EQ(format_int64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(format_int64(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

}  // namespace
}  // namespace halyard::store
