// Decimal text of signed 64-bit numbers, as the commands read and write it.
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

// "-" for negative numbers, no "+", no leading zeros.
std::string format_int64(std::int64_t value);

}  // namespace halyard::store
