// Entry point of inkwell: make the standard streams safe, refuse the desktop shell, then run
// the command line.
#include <chrono>
#include <iostream>
#include <thread>

#include "inkwell/cmd/root.h"
#include "platform/os/os.h"
#include "platform/os/standard_streams.h"

int main(int argc, char** argv) {
  platform::os::StartStandardStreams();
  platform::os::IgnoreFileSizeSignal();
  if (platform::os::IsStartedFromDesktopShell()) {
    std::cerr
        << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }
  return inkwell::cmd::Execute(platform::cli::ArgsFromMain(argc, argv));
}
