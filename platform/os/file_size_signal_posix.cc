/*
 * Ignores SIGXFSZ, so that a write past the file size limit fails with EFBIG instead of ending the
 * process.
 */
#include <signal.h>

#include "platform/os/os.h"

namespace platform::os {

void IgnoreFileSizeSignal() {
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  ::sigaction(SIGXFSZ, &ignored, nullptr);
}

}  // namespace platform::os
