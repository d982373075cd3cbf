// Error value of the JSON layer: parse failures, record type mismatches and values that have no
// JSON text (NaN, infinities). Plain value type; safe to copy across threads.
#pragma once

#include <string>

namespace platform::json {

struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace platform::json
