// The fatal-signal side of the crash guard.
//
// A signal handler may call only async-signal-safe functions, and after a fault the heap and
// any lock the crashed thread held cannot be trusted. So the handler does only this: it takes
// the crashing thread's return addresses with backtrace (whose one allocation, loading the
// unwinder, was made when the guard was armed) into a fixed buffer, wakes the guard's thread
// through a pipe and waits. The guard's thread names the frames, sends the report, prints the
// line and ends the process with _exit, so nothing runs the crashed thread's destructors or
// the program's exit handlers.
//
// The line is printed once: whoever first claims `line_claimed` prints it, the guard's thread
// after the report or the handler when its wait runs out.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

#include "confab/internal/crash/crash.h"
#include "confab/internal/crash/stack_text.h"
#include "platform/os/write_all.h"

namespace confab::internal::crash {
namespace {

constexpr int kExitStatus = 2;
constexpr std::time_t kReportWaitSeconds = 5;
constexpr char kWake = 'c';
constexpr char kStop = 's';
// Room for the handler on a thread whose own stack is exhausted.
constexpr std::size_t kSignalStackSize = 64 * 1024;

struct FatalSignal {
  int number;
  std::string_view value;
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "signal SIGSEGV: invalid memory access"},
    {SIGBUS, "signal SIGBUS: bus error"},
    {SIGFPE, "signal SIGFPE: arithmetic exception"},
    {SIGILL, "signal SIGILL: illegal instruction"},
    {SIGABRT, "signal SIGABRT: abort"},
};

// What the handler hands to the guard's thread. Written by the one handler that enters first,
// which stores `count` last with release order; the guard's thread loads it with acquire order
// after the wake-up byte came, so it sees the frames and the value whole.
struct Crash {
  int wake_fd = -1;
  std::string_view value;
  // The instruction the signal interrupted, when the machine's context tells it.
  const void* faulting = nullptr;
  void* frames[kMaxFrames];
  std::atomic<int> count{0};
};

Crash crash;
std::atomic<bool> entered{false};
std::atomic<bool> line_claimed{false};
struct sigaction earlier[std::size(kFatalSignals)];
alignas(16) char signal_stack[kSignalStackSize];
stack_t earlier_stack;
int watch_fd = -1;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler uses them");

// Nothing is left to report a failed write to.
void WriteAll(int fd, std::string_view text) { (void)platform::os::WriteAll(fd, text); }

void PrintLineOnce(std::string_view value) {
  if (line_claimed.exchange(true)) return;
  WriteAll(STDERR_FILENO, "Error: confab crashed: ");
  WriteAll(STDERR_FILENO, value);
  WriteAll(STDERR_FILENO, "\n");
}

const void* FaultingInstruction(const void* context) {
  const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(machine->uc_mcontext.pc);
#else
  (void)machine;
  return nullptr;
#endif
}

void OnFatalSignal(int number, siginfo_t*, void* context) {
  if (entered.exchange(true)) {
    // A second crash, in the report or on another thread: the first one's line suffices.
    PrintLineOnce(crash.value);
    ::_exit(kExitStatus);
  }
  crash.value = "fatal signal";
  for (const FatalSignal& fatal : kFatalSignals) {
    if (fatal.number == number) crash.value = fatal.value;
  }
  crash.faulting = FaultingInstruction(context);
  crash.count.store(::backtrace(crash.frames, kMaxFrames), std::memory_order_release);
  WriteAll(crash.wake_fd, std::string_view(&kWake, 1));
  timespec wait{kReportWaitSeconds, 0};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  PrintLineOnce(crash.value);
  ::_exit(kExitStatus);
}

}  // namespace

FatalSignalGuard::FatalSignalGuard(Reporter report) : report_(std::move(report)) {
  void* frame[1];
  ::backtrace(frame, 1);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  watch_fd = fds[0];
  crash.wake_fd = fds[1];
  entered = false;
  line_claimed = false;
  crash.count.store(0, std::memory_order_relaxed);
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (const std::system_error& refused) {
    ::close(fds[0]);
    ::close(fds[1]);
    watch_fd = crash.wake_fd = -1;
    throw std::system_error(refused.code(), "start the crash guard");
  }

  stack_t alternate{};
  alternate.ss_sp = signal_stack;
  alternate.ss_size = sizeof signal_stack;
  ::sigaltstack(&alternate, &earlier_stack);
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i].number, &action, &earlier[i]);
  }
}

FatalSignalGuard::~FatalSignalGuard() {
  if (!watcher_.joinable()) return;
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i].number, &earlier[i], nullptr);
  }
  ::sigaltstack(&earlier_stack, nullptr);
  WriteAll(crash.wake_fd, std::string_view(&kStop, 1));
  watcher_.join();
  ::close(crash.wake_fd);
  ::close(watch_fd);
  crash.wake_fd = -1;
  watch_fd = -1;
}

void FatalSignalGuard::watch() {
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(watch_fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1 || byte != kWake) return;
  const int count = crash.count.load(std::memory_order_acquire);
  const std::string value(crash.value);
  report_(value, StackText(crash.frames, count, crash.faulting));
  PrintLineOnce(value);
  ::_exit(kExitStatus);
}

}  // namespace confab::internal::crash
