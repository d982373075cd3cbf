// The `smart-doc` command: smart document recognition (layout, key-value pairs, tables, forms,
// formulas) of one image or PDF.
//
// Threading: built and run on the thread that executes the command tree.
#pragma once

#include <memory>

#include "inkwell/cmd/settings.h"
#include "platform/cli/command.h"

namespace inkwell::cmd {

// The command, bound to the root's persistent flag values, which must outlive it.
std::unique_ptr<platform::cli::Command> NewSmartDocCmd(const GlobalOptions& global);

}  // namespace inkwell::cmd
