// Reading the process environment. Every caller here treats a variable set to the empty text
// as unset, so the one reading gives the empty text for both.
//
// Threading: may be called from any thread, but not while another thread changes the
// environment (setenv, unsetenv, putenv).
#pragma once

#include <cstdlib>
#include <string>

namespace platform::os {

// The value of the environment variable `name`; empty when it is unset or set to "".
inline std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace platform::os
