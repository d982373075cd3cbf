// The text of floats in scripts: shortest round-trip digits, laid out positionally.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "halyard/src/scripting/commands.h"

namespace halyard::scripting {
namespace {

TEST(FloatTextTest, ShortestDigitsLaidOutWithZeros) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {3.0, "3"},
      {-3.0, "-3"},
      {0.5, "0.5"},
      {2.5, "2.5"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {-1.5e-10, "-0.00000000015"},
      {1e15, "1000000000000000"},
      {9007199254740993.0, "9007199254740992"},
      {1e21, "1" + std::string(21, '0')},
      {1e22, "1" + std::string(22, '0')},
      {std::ldexp(1.0, 70), "1180591620717411300000"},
      {-std::ldexp(1.0, 70), "-1180591620717411300000"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing texts tells -0.0 from 0.0, which are equal as doubles, and lets NaN be checked,
    // which is not equal even to itself.
    EXPECT_EQ(float_text(c.value), c.text);
  }
}

}  // namespace
}  // namespace halyard::scripting
