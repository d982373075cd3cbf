/*
 * Writes a finite double in the shortest digits its helper yields, in positional or exponent form
 * by magnitude.
 */
#include "platform/json/number_text.h"

#include <cmath>

#include "platform/text/float_text.h"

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

  // The sign goes out first, so the digits and the range test below work on the magnitude alone.
  if (d < 0) out += '-';
  const double magnitude = std::fabs(d);
  const text::ShortestDigits shortest = text::ShortestDigitsOf(magnitude);
  // Thus 1e-7 lies below the lower bound and stays "1e-7", while 1e21 meets the excluded upper
  // bound and becomes "1e+21".
  if (magnitude < kPositionalMin || magnitude >= kPositionalLimit) {
    out += shortest.digits[0];
    if (shortest.digits.size() > 1) {
      out += '.';
      out.append(shortest.digits, 1);
    }
    out += shortest.exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(shortest.exponent));
    return true;
  }
  text::AppendPositional(out, shortest);
  return true;
}

}  // namespace platform::json::internal
