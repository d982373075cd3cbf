#include <string>

#include <gtest/gtest.h>

#include "confab/internal/core/core.h"
#include "confab/tests/scoped_env.h"

namespace confab::internal::core {
namespace {

// What a service host setting may be: a name of letters, digits, "-", "." and "_", or an address
// of hex digits, ":" and "." in brackets, then optionally ":" and a port from 1 to 65535.
TEST(CheckEndpoints, TakesAHostWithAnOptionalPort) {
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {
      {"a", true},        {"a-b.c_d", true},   {"h:1", true},       {"h:65535", true},
      {"h:00080", true},  {"[::1]", true},     {"[::1]:443", true}, {"[1.2.3.4]", true},
      {"[ABCdef]", true}, {":80", false},      {"h:", false},       {"h:0", false},
      {"h:65536", false}, {"h:123456", false}, {"h:+1", false},     {"a:b:80", false},
      {"a~b", false},     {"a+b", false},      {"\xC3\xA9", false}, {"[]", false},
      {"[]:80", false},   {"[::1", false},     {"[::1]x", false},   {"[::1]:", false},
      {"[::1]:0", false}, {"[g]", false},      {"[a-b]", false},    {"a]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    testing::ScopedEnv env;
    env.Set("CONFAB_AUTH_ENDPOINT", c.value);
    const auto checked = CheckEndpoints();
    EXPECT_EQ(bool(checked), c.accepted);
    if (!checked) {
      EXPECT_EQ(checked.error().Code(), 1001);
      EXPECT_EQ(checked.error().Message(),
                "invalid CONFAB_AUTH_ENDPOINT \"" + std::string(c.value) +
                    "\": expected a host with an optional port, without scheme, path or white "
                    "space (the protocol is always https)");
    }
  }
}

}  // namespace
}  // namespace confab::internal::core
