// The command group "contact": find people of the signed-in user's organisation by name, by
// phone number or by e-mail address. Every leaf follows the leaf shape of cmdutil::leaf.
//
// Threading: built and run on the main thread.
#pragma once

#include <memory>

#include "confab/internal/confab.h"
#include "platform/cli/command.h"

namespace confab::cmd::contact {

// The group with its commands search, lookup-by-phone and lookup-by-email, in that order.
std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab);

}  // namespace confab::cmd::contact
