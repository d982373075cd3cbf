// The API command name that a command's context carries (set by the command middleware before
// the command runs; sent by the REST request proxy).
//
// Threading: pure functions of immutable contexts.
#pragma once

#include <string>

#include "confab/internal/context/context.h"

namespace confab::internal::cmdutil::apicmdctx {

// `ctx` carrying `name` as the API command name.
context::Context Inject(const context::Context& ctx, std::string name);

// The API command name `ctx` carries, or empty text.
std::string Get(const context::Context& ctx);

}  // namespace confab::internal::cmdutil::apicmdctx
