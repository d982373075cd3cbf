// A child process that holds the exclusive lock of a lock file for a while, standing in for
// another process of the program.
//
// Threading: made and destroyed by one test.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/fs/fs.h"

namespace confab::testing {

// A child process that takes the lock on `path`, tells the parent, holds it for `hold` (until
// the holder is destroyed when none is given) and exits, which releases it. Destruction ends it
// early.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path,
                      std::optional<std::chrono::milliseconds> hold = std::nullopt) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      auto file = platform::fs::LockFile::Open(path);
      if (!file || !file->TryLockExclusive()) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      if (!hold) {
        for (;;) ::pause();
      }
      ::usleep(static_cast<useconds_t>(hold->count() * 1000));
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    locked_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }
  // Whether the child has ended, and with it its lock; it stays to be reaped by destruction.
  bool ended() const {
    siginfo_t info{};
    return pid_ > 0 &&
           ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
};

}  // namespace confab::testing
