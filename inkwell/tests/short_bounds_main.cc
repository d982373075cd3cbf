// inkwell, started as the shipped program is, with 1 s bounds on connecting and on a stalled transfer, so that a test of a service
// that never answers need not wait out the program's own 30 s.
#include <chrono>

#include "inkwell/cmd/root.h"
#include "platform/os/standard_streams.h"

int main(int argc, char** argv) {
  platform::os::StartStandardStreams();
  platform::os::IgnoreFileSizeSignal();
  constexpr std::chrono::seconds kShortBound{1};
  return inkwell::cmd::Execute(platform::cli::ArgsFromMain(argc, argv),
                               {.connect = kShortBound, .stall = kShortBound});
}
