#include <cstdio>
#include <cstdlib>

#include "confab/internal/core/keychain/keychain.h"

namespace confab::internal::core::keychain {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

}  // namespace

std::string HomeDirOrFallback() {
  auto home = platform::fs::HomeFolder();
  if (home) return *home;
  std::fprintf(
      stderr, "%s\n",
      exception::Format("warning: unable to determine home directory: %v, falling back to temp dir",
                        home.error().message)
          .c_str());
  std::string temp = Environment("TMPDIR");
  return temp.empty() ? "/tmp" : temp;
}

std::string GetDataDir() {
  std::string configured = Environment("CONFAB_CLI_DATA_DIR");
  if (!configured.empty()) return configured;
  return HomeDirOrFallback() + "/Library/Application Support/confab";
}

}  // namespace confab::internal::core::keychain
