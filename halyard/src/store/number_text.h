// Decimal text of 64-bit integers and of floats, as the commands read and write it.
//
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halyard::store {

// An optional single "+" or "-", then one or more ASCII digits and nothing else, within the
// signed 64-bit range. Leading zeros are allowed; anything else (spaces, a decimal point, an
// exponent, an empty or lone sign) gives nothing.
std::optional<std::int64_t> parse_int64(std::string_view text);
// As parse_int64 with only "+" as a sign and the unsigned 64-bit range.
std::optional<std::uint64_t> parse_uint64(std::string_view text);

// An optional "+" or "-", then decimal digits with an optional point (digits on at least one
// side) and an optional exponent ("e" or "E", optional sign, digits), or one of the words inf,
// infinity and nan in any case; nothing else, no white space. Rounded to the nearest double; a
// magnitude beyond the range gives an infinity.
std::optional<double> parse_float(std::string_view text);

// "-" for negative numbers, no "+", no leading zeros.
std::string format_int64(std::int64_t value);

}  // namespace halyard::store
