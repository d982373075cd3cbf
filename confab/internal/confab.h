// The application context: one value, made once at start-up by NewConfab and handed to every
// command, that carries the trace id of the run, the two API clients, the description of the
// machine and the agent, the signed-in session, the program version and the clock.
//
// Threading: made and changed on the main thread only; it lives until the process exits.
#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "confab/internal/common/common.h"
#include "confab/internal/config/config.h"
#include "confab/internal/context/context.h"
#include "confab/internal/core/thttp/thttp.h"
#include "confab/internal/exception/exception.h"
#include "platform/time/time.h"

namespace confab::internal {

struct Confab {
  // The base context of every operation: never cancelled, carrying this run's trace id.
  context::Context TCtx = context::Context::Background();
  // The client of the service's REST API host.
  std::shared_ptr<const core::thttp::Client> RestClient;
  // The client of the service's authorization gateway host.
  std::shared_ptr<const core::thttp::Client> CGIClient;
  std::shared_ptr<common::SystemInfo> SystemInfo;
  // CONFAB_AGENT and CONFAB_MODEL, read once at start-up: SystemInfo's first choice, and what
  // sign-in stores as the agent record.
  config::AgentConfig EnvironmentAgent;
  // The signed-in session, or none; sign-in, refresh and sign-out replace it.
  std::shared_ptr<config::UserConfig> UserConfig;
  // Set by the start-up once the command line is known.
  std::string CLIVersion;
  // The path of the command that runs, set before it runs.
  std::string CmdPath;
  // Where "now" comes from for session expiry and request time stamps; tests set another.
  platform::time::Clock Clock = platform::time::SystemNow;
};

// Makes the trace id, creates the configuration folder (mode 0700), checks the service's hosts,
// builds both API clients, loads the stored session (one that cannot be read counts as none
// here), reads the agent record (a failure counts as none) and the system information. A
// folder that cannot be made fails with code 1001 and "initial config dir:<folder> failed,
// reason:<cause>", a host setting that is no host with code 1001 naming it.
tl::expected<std::shared_ptr<Confab>, exception::Error> NewConfab();

}  // namespace confab::internal
