/*
 * Sets or unsets one real process variable per row and checks what Environment reads back; unset
 * and empty must look the same.
 */
#include "platform/os/environment.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform::os {
namespace {

constexpr const char* kName = "PLATFORM_OS_ENVIRONMENT_TEST";

TEST(Environment, GivesTheValueAndTheEmptyTextForUnsetOrEmpty) {
  const struct {
    const char* name;
    std::optional<std::string> set;  // nullopt: unset
    std::string value;
  } cases[] = {
      {"unset", std::nullopt, ""},
      {"empty", "", ""},
      {"value", "a b", "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one variable, so each puts it in its own state before reading.
    if (c.set) {
      ::setenv(kName, c.set->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
    EXPECT_EQ(Environment(kName), c.value);
  }
  ::unsetenv(kName);
}

}  // namespace
}  // namespace platform::os
