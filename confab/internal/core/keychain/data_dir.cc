#include <iostream>
#include <mutex>
#include <optional>

#include "confab/internal/core/core.h"
#include "confab/internal/core/keychain/keychain.h"

namespace confab::internal::core::keychain {
std::string HomeDirOrFallback() {
  auto home = platform::fs::HomeFolder();
  if (home) return *home;
  const std::string temp = ReadSetting(kTempDirSetting);
  // Every path of the run is made from here, several times over; the fallback is told once.
  static std::mutex mutex;
  static std::optional<std::string> warned_for;
  std::scoped_lock lock(mutex);
  if (warned_for != temp) {
    std::cerr << exception::Format(
                     "warning: unable to determine home directory: %v, falling back to temp dir",
                     home.error().message)
              << '\n';
    warned_for = temp;
  }
  return temp;
}

std::string GetDataDir() {
  std::string configured = ReadSetting(kDataDirSetting);
  if (!configured.empty()) return configured;
  return HomeDirOrFallback() + "/Library/Application Support/confab";
}

}  // namespace confab::internal::core::keychain
