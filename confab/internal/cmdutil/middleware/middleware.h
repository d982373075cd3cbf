// The middleware around a leaf command's run operation: the API command name first (stored in
// the command's "apiCmd" annotation and its context), then, for commands with compact output
// and the root's "compact" switch on, the compact field list of that name.
//
// Threading: runs on the command's flow.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "confab/internal/cmdutil/cmdutil.h"
#include "confab/internal/confab.h"
#include "platform/cli/command.h"

namespace confab::internal::cmdutil::middleware {

using RunEFunc = platform::cli::RunFunc;
using Middleware = std::function<RunEFunc(RunEFunc)>;

// `run` wrapped so that the first middleware given is the outermost.
RunEFunc Chain(RunEFunc run, const std::vector<Middleware>& middlewares);

// Stores the resolved name, when there is one, then runs the command.
Middleware WithApiCmd(std::shared_ptr<const ApiCmdResolver> resolver);

// With the root's "compact" switch on, stores the compact field list of the command's API
// command in its context; a failure stores nothing. The command runs in every case.
Middleware WithCompact(Confab& app);

// The compact field list stored in the command's context, if any.
std::optional<std::vector<std::string>> GetCompactFields(const platform::cli::Command& cmd);

}  // namespace confab::internal::cmdutil::middleware
