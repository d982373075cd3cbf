/*
 * Builds the command tree, runs it once and turns the outcome into an exit status. Run owns the
 * settings: parsing writes them through the persistent flags, and the commands read them by
 * reference when they run. Execute wraps Run so that an exception standing for a lacking local
 * resource becomes one line and status 1, while others pass on to the caller.
 */
#include "inkwell/cmd/root.h"

#include <any>
#include <exception>
#include <iostream>

#include "inkwell/cmd/general_text.h"
#include "inkwell/cmd/settings.h"
#include "inkwell/cmd/smart_doc.h"
#include "platform/os/local_resource.h"
#include "platform/os/standard_streams.h"
#include "platform/text/quote.h"

namespace inkwell::cmd {

namespace {

int Run(const platform::cli::Args& args, const ocr::TransferBounds& bounds) {
  // Declared before the root command and so destroyed after it, because the flags and both
  // subcommands refer to it.
  GlobalOptions global;
  global.bounds = bounds;
  platform::cli::Command root("inkwell");
  root.set_short("Norvik Cloud OCR CLI");
  root.set_long(
      "A CLI for Norvik Cloud OCR services: General Text Recognition & Smart Document "
      "Recognition.");
  platform::cli::FlagSet& flags = root.persistent_flags();
  flags.AddText(&global.endpoint, "endpoint", 'e', "", "服务端点");
  flags.AddText(&global.projectID, "project-id", 'p', "", "项目ID");
  flags.AddText(&global.ak, "ak", "", "Access Key");
  flags.AddText(&global.sk, "sk", "", "Secret Key");
  flags.AddText(&global.securityToken, "security-token", "", "STS临时凭证Token");
  root.AddCommand(NewGeneralTextCmd(global));
  root.AddCommand(NewSmartDocCmd(global));

  if (auto result = root.Execute(args); !result) {
    // The pointer form of any_cast gives null instead of throwing when the cause is not a
    // core::Error; such errors are printed here too.
    const auto* cause = std::any_cast<core::Error>(&result.error().cause);
    if (cause == nullptr || !cause->quotes_answer) {
      std::cerr << platform::text::EscapeControls(result.error().message) << '\n';
    }
    return 1;
  }
  // Success means every byte printed arrived.
  if (auto printed = platform::os::FlushStandardStreams(); !printed) {
    std::cerr << "Error: " << printed.error().message << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int Execute(const platform::cli::Args& args, const ocr::TransferBounds& bounds) {
  try {
    return Run(args, bounds);
  } catch (const std::exception& thrown) {
    const auto cause = platform::os::LocalResourceCause(thrown);
    // A bare throw passes on the same exception with its own type.
    if (!cause) throw;
    platform::os::WriteLocalResourceLine(std::cerr, *cause);
    return 1;
  }
}

}  // namespace inkwell::cmd
