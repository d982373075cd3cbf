#include <cstdio>

#include "confab/internal/core/core.h"
#include "confab/internal/core/keychain/keychain.h"
#include "platform/os/environment.h"

namespace confab::internal::core::keychain {
std::string HomeDirOrFallback() {
  auto home = platform::fs::HomeFolder();
  if (home) return *home;
  std::fprintf(
      stderr, "%s\n",
      exception::Format("warning: unable to determine home directory: %v, falling back to temp dir",
                        home.error().message)
          .c_str());
  std::string temp = platform::os::Environment("TMPDIR");
  return temp.empty() ? "/tmp" : temp;
}

std::string GetDataDir() {
  std::string configured = ReadSetting(kDataDirSetting);
  if (!configured.empty()) return configured;
  return HomeDirOrFallback() + "/Library/Application Support/confab";
}

}  // namespace confab::internal::core::keychain
