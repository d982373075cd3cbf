#include "platform/json/number_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace platform::json::internal {
namespace {

// Magnitudes in [kPositionalMin, kPositionalLimit) are written without an exponent.
constexpr double kPositionalMin = 1e-6;
constexpr double kPositionalLimit = 1e21;

}  // namespace

bool AppendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) return false;
  if (d == 0) {
    out += std::signbit(d) ? "-0" : "0";
    return true;
  }

  // The shortest round-trip digits come from the scientific form "[-]D[.DDD]e(+|-)XX".
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(d), std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent);
  if (text[e + 1] == '-') exponent = -exponent;

  if (d < 0) out += '-';
  const double magnitude = std::fabs(d);
  if (magnitude < kPositionalMin || magnitude >= kPositionalLimit) {
    out += mantissa;
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return true;
  }

  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int count = static_cast<int>(digits.size());
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent >= count - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else {
    const auto point = static_cast<std::size_t>(exponent + 1);
    out.append(digits, 0, point);
    out += '.';
    out.append(digits, point);
  }
  return true;
}

}  // namespace platform::json::internal
