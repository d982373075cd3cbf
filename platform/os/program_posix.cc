#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/owned_descriptor.h"
#include "platform/os/system_error.h"

extern char** environ;

namespace platform::os {
namespace {

constexpr int kFirstNonStandardDescriptor = 3;

// The file actions and attributes of one start, released on every way out.
class SpawnPlan {
 public:
  SpawnPlan() {
    actions_ready_ = posix_spawn_file_actions_init(&actions_) == 0;
    attributes_ready_ = posix_spawnattr_init(&attributes_) == 0;
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  ~SpawnPlan() {
    if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ready_) posix_spawnattr_destroy(&attributes_);
  }

  // Standard output goes to `standard_output`, or to /dev/null when it is -1; standard input and
  // standard error always go to /dev/null. Returns 0 or an error number.
  int Prepare(int standard_output) {
    if (!actions_ready_ || !attributes_ready_) return ENOMEM;
    // The copy onto descriptor 1 comes first, so that opening /dev/null on 0 or 2 cannot
    // replace the pipe when the pipe happens to sit on one of those numbers.
    int result =
        standard_output >= 0
            ? posix_spawn_file_actions_adddup2(&actions_, standard_output, STDOUT_FILENO)
            : posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (result == 0)
      result = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (result == 0)
      result = posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Closing everything above the standard three in the child also covers descriptors that
    // other threads open without close-on-exec while this start is under way.
    if (result == 0)
      result = posix_spawn_file_actions_addclosefrom_np(&actions_, kFirstNonStandardDescriptor);

    // Signals this process blocks or ignores are not the started program's business.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t every_signal;
    sigfillset(&every_signal);
    sigdelset(&every_signal, SIGKILL);
    sigdelset(&every_signal, SIGSTOP);
    if (result == 0) result = posix_spawnattr_setsigmask(&attributes_, &no_signals);
    if (result == 0) result = posix_spawnattr_setsigdefault(&attributes_, &every_signal);
    if (result == 0)
      result =
          posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return result;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  bool actions_ready_ = false;
  bool attributes_ready_ = false;
};

std::string StartContext(const std::vector<std::string>& argv) {
  return "start \"" + argv.front() + "\"";
}

tl::expected<pid_t, Error> Spawn(const std::vector<std::string>& argv, int standard_output) {
  if (argv.empty() || argv.front().empty())
    return tl::unexpected(Error{ErrorKind::kFailed, "start: no program given"});
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& argument : argv) {
    // A NUL would silently cut the argument short.
    if (argument.find('\0') != std::string::npos) {
      return tl::unexpected(
          Error{ErrorKind::kFailed, StartContext(argv) + ": an argument holds a NUL character"});
    }
    pointers.push_back(const_cast<char*>(argument.c_str()));
  }
  pointers.push_back(nullptr);

  SpawnPlan plan;
  if (int result = plan.Prepare(standard_output); result != 0) {
    return tl::unexpected(SystemError(result, StartContext(argv)));
  }
  pid_t pid = -1;
  int result = posix_spawnp(&pid, pointers.front(), plan.actions(), plan.attributes(),
                            pointers.data(), environ);
  if (result != 0) return tl::unexpected(SystemError(result, StartContext(argv)));
  return pid;
}

tl::expected<int, Error> WaitFor(pid_t pid, const std::string& context) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return tl::unexpected(SystemError(errno, context));
  }
  return status;
}

}  // namespace

tl::expected<ProgramResult, Error> RunProgram(const std::vector<std::string>& argv) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return tl::unexpected(SystemError(errno, argv.empty() ? "start" : StartContext(argv)));
  }
  OwnedDescriptor read_end(ends[0]);
  OwnedDescriptor write_end(ends[1]);
  auto pid = Spawn(argv, write_end.get());
  if (!pid) return tl::unexpected(pid.error());
  // Our copy of the write end must go, or reading would never see the end of the output.
  write_end.Reset();

  ProgramResult result;
  tl::expected<void, Error> reading;
  char buffer[16384];
  for (;;) {
    ssize_t count = ::read(read_end.get(), buffer, sizeof buffer);
    if (count > 0) {
      result.standard_output.append(buffer, static_cast<size_t>(count));
    } else if (count == 0) {
      break;
    } else if (errno != EINTR) {
      reading = tl::unexpected(SystemError(errno, "read output of \"" + argv.front() + "\""));
      break;
    }
  }
  // Closing the read end first lets a program still writing end on a broken pipe instead of
  // blocking forever, so the wait below always returns.
  read_end.Reset();
  auto status = WaitFor(*pid, "wait for \"" + argv.front() + "\"");
  if (!reading) return tl::unexpected(reading.error());
  if (!status) return tl::unexpected(status.error());
  if (WIFEXITED(*status)) {
    result.exit_code = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    result.signal = WTERMSIG(*status);
  }
  return result;
}

tl::expected<void, Error> StartProgram(const std::vector<std::string>& argv) {
  auto pid = Spawn(argv, -1);
  if (!pid) return tl::unexpected(pid.error());
  try {
    std::thread([child = *pid] {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread to reap it, the ended program lingers as a zombie until we exit; it
    // did start, which is all the caller asked.
  }
  return {};
}

}  // namespace platform::os
