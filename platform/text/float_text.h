// The shortest decimal text of a double: the fewest significant digits that read back as the
// same value, and their positional layout. Each program keeps its own forms of NaN, the
// infinities and the exponent form, and builds them on these two.
//
// Threading: pure functions.
#pragma once

#include <string>

namespace platform::text {

// `magnitude` = digits[0].digits[1...] x 10^exponent, with no trailing zero in `digits` (0 gives
// "0" and exponent 0).
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};

// REQUIRES: `magnitude` is finite and not negative (negative zero gives the digits of zero).
ShortestDigits ShortestDigitsOf(double magnitude);

// Appends the digits without an exponent: "0.000123", "12.5", "1200000".
void AppendPositional(std::string& out, const ShortestDigits& shortest);

}  // namespace platform::text
