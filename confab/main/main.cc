// The meetings client's entry point: the standard streams are made safe first, then everything
// happens in Execute.
#include "confab/cmd/root.h"
#include "platform/os/os.h"
#include "platform/os/standard_streams.h"

int main(int argc, char** argv) {
  platform::os::StartStandardStreams();
  platform::os::IgnoreFileSizeSignal();
  return confab::cmd::Execute(platform::cli::ArgsFromMain(argc, argv));
}
