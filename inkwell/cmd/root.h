// The command line of inkwell: the root command with its persistent settings flags and the two
// recognition commands, `general-text` and `smart-doc`.
//
// Threading: Execute runs on one thread and builds a fresh tree for each call.
#pragma once

#include "inkwell/ocr/client.h"
#include "platform/cli/command.h"

namespace inkwell::cmd {

// Runs the command line (the words after the program name) and gives the exit status: 0 on
// success and for help, 1 on any failure. The command tree has already printed "Error: ", the
// message and the usage text (or the "Run '... --help' for usage." line) on standard error;
// Execute then prints the message once more on its own line, in the same shown form as the
// "Error:" line (platform/text's EscapeControls), unless it quotes the service's answer, which
// is shown once. A run that succeeded but whose output did not all arrive fails
// with status 1 and "Error: " and the failed write ("write standard output: No space left on
// device") on standard error. Each exchange is bounded by `bounds`. Memory or a thread that
// cannot be had (platform/os's LocalResourceCause) ends the run with status 1 and one line on
// standard error: "Error: local resource error, please free system resources and retry: " and
// the cause.
int Execute(const platform::cli::Args& args, const ocr::TransferBounds& bounds = {});

}  // namespace inkwell::cmd
