// Starts the standard streams, then writes its second argument on standard output, waits for
// standard input to end, and writes to the file named by its first argument the descriptor
// that file was opened on and the failure of FlushStandardStreams ("ok" when none), one per
// line. A test starts it with its standard streams closed, full or on pipes.
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/os/standard_streams.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  platform::os::StartStandardStreams();
  const int report = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (report < 0) return 3;
  std::cout << argv[2];
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  auto flushed = platform::os::FlushStandardStreams();
  const std::string text = std::to_string(report) + "\n" +
                           (flushed ? std::string("ok") : flushed.error().message) + "\n";
  return ::write(report, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4;
}
