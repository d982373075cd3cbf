// Ends the test process when a call that must return at once blocks instead (a read that
// waits on a named pipe), so that such a regression fails the test rather than hanging the run.
//
// Threading: one guard at a time per process; it uses the process's alarm.
#pragma once

#include <unistd.h>

namespace platform::fs {

class HangGuard {
 public:
  // The default action of the alarm signal ends the process.
  explicit HangGuard(unsigned seconds = 30) { ::alarm(seconds); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
  ~HangGuard() { ::alarm(0); }
};

}  // namespace platform::fs
