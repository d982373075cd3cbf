// The command group "record": the cloud recordings of the signed-in user's meetings, their
// download addresses, smart minutes and transcripts, and requests for access to a recording.
// Every leaf follows the leaf shape of cmdutil::leaf and sends the signed-in user as operator.
//
// Threading: built and run on the main thread.
#pragma once

#include <memory>

#include "confab/internal/confab.h"
#include "platform/cli/command.h"

namespace confab::cmd::record {

std::unique_ptr<platform::cli::Command> NewBaseCmd(internal::Confab& confab);

}  // namespace confab::cmd::record
