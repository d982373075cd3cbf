// What the program tells the service about where it runs: a stable id of this installation,
// the operating-system version, and the agent and model that drive the program.
//
// Threading: GetSystemInfo may be called from any thread; two first runs at once may both
// make an id, and the file keeps the first one written.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "confab/internal/config/config.h"

namespace confab::internal::common {

struct SystemInfo {
  // 48 letters and digits, kept in ".machine_id" in the configuration folder.
  std::string MachineID;
  // "macOS-" and the product version, or "macOS" when the version cannot be had.
  std::string OS;
  // CONFAB_AGENT, else the agent record's agent; may be empty.
  std::string Agent;
  // CONFAB_MODEL, else the agent record's model; may be empty.
  std::string Model;
};

// CONFAB_AGENT and CONFAB_MODEL as the environment gives them (empty when unset).
config::AgentConfig AgentFromEnvironment();

// Never fails. The machine id file is read with white space stripped at both ends; when it
// cannot be read or is empty, a new id is made and written to it, but only when no file
// exists yet (a file of white space stays as it is, and every run then uses a fresh id). Any
// failure of that write is ignored: the new id serves this run. The agent and model are
// `named`'s where not empty, else the record's.
std::shared_ptr<SystemInfo> GetSystemInfo(const std::optional<config::AgentConfig>& agent,
                                          const config::AgentConfig& named);

// A fresh machine id: each character drawn from the cryptographic random source, a byte of
// 248 or more drawn again so that every character is equally likely.
std::string NewMachineID();

}  // namespace confab::internal::common
