#include <string_view>

#include "confab/internal/common/common.h"
#include "confab/internal/core/core.h"
#include "platform/crypto/random.h"
#include "platform/fs/fs.h"
#include "platform/os/os.h"
#include "platform/text/white_space.h"

namespace confab::internal::common {
namespace {

constexpr std::string_view kAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kMachineIDLength = 48;
// The largest multiple of the alphabet's size that fits in a byte: bytes from here on would
// favour the first characters.
constexpr unsigned kUnbiasedLimit = 248;
// An id and some white space around it; a larger file is not an id, and is not read.
constexpr std::uint64_t kMaxMachineIDFileBytes = 1024;

std::string MachineID() {
  const std::string folder = config::GetConfigDir();
  const std::string path = folder + "/.machine_id";
  // Only a regular file is read, without waiting on a pipe or device; anything else gives a new id.
  if (auto stored = platform::fs::ReadCheckedFile(
          path, {.max_bytes = kMaxMachineIDFileBytes, .refuse_link = false, .owned = false})) {
    std::string_view id = platform::text::TrimWhiteSpace(*stored);
    if (!id.empty()) return std::string(id);
  }
  std::string id = NewMachineID();
  if (platform::fs::MakeFolders(folder, 0700)) (void)platform::fs::WriteNewFile(path, id, 0600);
  return id;
}

std::string OSVersion() {
  auto run = platform::os::RunProgram({"sw_vers", "-productVersion"});
  if (!run || !run->Succeeded()) return "macOS";
  return "macOS-" + std::string(platform::text::TrimWhiteSpace(run->standard_output));
}

}  // namespace

std::string NewMachineID() {
  std::string id;
  while (id.size() < kMachineIDLength) {
    auto byte = platform::crypto::RandomBytes(1);
    if (!byte) {
      id += kAlphabet[id.size() % kAlphabet.size()];
      continue;
    }
    const auto value = static_cast<unsigned char>((*byte)[0]);
    if (value < kUnbiasedLimit) id += kAlphabet[value % kAlphabet.size()];
  }
  return id;
}

config::AgentConfig AgentFromEnvironment() {
  return config::AgentConfig{core::ReadSetting(core::kAgentSetting),
                             core::ReadSetting(core::kModelSetting)};
}

std::shared_ptr<SystemInfo> GetSystemInfo(const std::optional<config::AgentConfig>& agent,
                                          const config::AgentConfig& named) {
  auto info = std::make_shared<SystemInfo>();
  info->Agent = named.Agent;
  info->Model = named.Model;
  if (agent) {
    if (info->Agent.empty()) info->Agent = agent->Agent;
    if (info->Model.empty()) info->Model = agent->Model;
  }
  info->MachineID = MachineID();
  info->OS = OSVersion();
  return info;
}

}  // namespace confab::internal::common
