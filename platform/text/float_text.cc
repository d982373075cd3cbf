/*
 * Splits a double into its shortest digits and a decimal exponent, then lays them out by where the
 * point falls.
 */
#include "platform/text/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace platform::text {

// The shortest round-trip digits come from the scientific form "D[.DDD]e(+|-)XX".
ShortestDigits ShortestDigitsOf(double magnitude) {
  // At most 17 digits, a point and "e-308" make 23 characters, so the text fits.
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(magnitude),
                                          std::chars_format::scientific);
  const std::string_view form(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t mark = form.find('e');
  ShortestDigits shortest;
  for (const char c : form.substr(0, mark)) {
    if (c != '.') shortest.digits += c;
  }
  // Starts past the 'e' and the sign, since from_chars takes no '+'.
  std::from_chars(form.data() + mark + 2, form.data() + form.size(), shortest.exponent);
  if (form[mark + 1] == '-') shortest.exponent = -shortest.exponent;
  return shortest;
}

void AppendPositional(std::string& out, const ShortestDigits& shortest) {
  const std::string& digits = shortest.digits;
  const int count = static_cast<int>(digits.size());
  const int exponent = shortest.exponent;
  if (exponent < 0) {
    out += "0.";
    // Digits "123" with exponent -4 get three zeros: 0.000123.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent >= count - 1) {
    out += digits;
    // Digits "12" with exponent 6 get five zeros: 1200000.
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else {
    // Digits "125" with exponent 1 split after two: 12.5.
    const auto point = static_cast<std::size_t>(exponent + 1);
    out.append(digits, 0, point);
    out += '.';
    out.append(digits, point);
  }
}

}  // namespace platform::text
