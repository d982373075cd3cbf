/*
 * Reads a setting from its environment variable and uses the setting's fallback when the value is
 * empty.
 */
#include "confab/internal/core/core.h"
#include "platform/os/environment.h"

namespace confab::internal::core {

std::string ReadSetting(const Setting& setting) {
  std::string value = platform::os::Environment(setting.variable);
  return value.empty() ? std::string(setting.fallback) : value;
}

}  // namespace confab::internal::core
