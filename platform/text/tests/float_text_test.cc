/*
 * Checks the shortest decimal digits of a double and their layout without an exponent. One test
 * compares digits, exponent and layout with fixed values; the other parses the layout and expects
 * the same double back.
 */
#include "platform/text/float_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

struct FloatCase {
  double magnitude;
  std::string digits;
  // The power of ten of the first digit: 12.5 is "125" with 1, and 0.000123 is "123" with -4.
  int exponent;
  std::string positional;
};

TEST(ShortestDigitsTest, ShortestDigitsAndTheirPositionalLayout) {
  const FloatCase cases[] = {
      {0.0, "0", 0, "0"},
      {-0.0, "0", 0, "0"},
      {1.0, "1", 0, "1"},
      {12.5, "125", 1, "12.5"},
      {0.1, "1", -1, "0.1"},
      {0.000123, "123", -4, "0.000123"},
      {1200000.0, "12", 6, "1200000"},
      {1e21, "1", 21, "1000000000000000000000"},
      {0.30000000000000004, "30000000000000004", -1, "0.30000000000000004"},
      {123456789.125, "123456789125", 8, "123456789.125"},
      {5e-324, "5", -324, "0." + std::string(323, '0') + "5"},
      {DBL_MAX, "17976931348623157", 308, "17976931348623157" + std::string(292, '0')},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.positional.substr(0, 30));
    const ShortestDigits shortest = ShortestDigitsOf(c.magnitude);
    EXPECT_EQ(shortest.digits, c.digits);
    EXPECT_EQ(shortest.exponent, c.exponent);
    // Starts non-empty to show that the layout is appended and does not replace what is there.
    std::string out = "x";
    AppendPositional(out, shortest);
    EXPECT_EQ(out, "x" + c.positional);
  }
}

// The digits read back as the value they came from.
TEST(ShortestDigitsTest, TheDigitsReadBackAsTheSameValue) {
  for (const double value : {0.1, 2.0 / 3.0, 1e-7, 6.02214076e23, 9007199254740993.0, 1e300}) {
    SCOPED_TRACE(value);
    std::string text;
    AppendPositional(text, ShortestDigitsOf(value));
    // std::from_chars leaves this untouched when it fails, and 0 is not among the values, so a
    // failed parse shows as a mismatch.
    double read = 0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    EXPECT_EQ(read, value);
  }
}

}  // namespace
}  // namespace platform::text
