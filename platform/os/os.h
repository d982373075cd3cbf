// Operating-system services: starting another program without a shell, switching core files
// off, making a file-size limit an ordinary write error, and telling whether this program was
// started from a graphical desktop shell rather than from a console. Failures keep the system's
// error number (see error_number.h).
//
// Threading: every function may be called from any thread. A started program gets only standard
// input, output and error from us: every other descriptor of this process is closed in the
// child, whichever thread opened it and however.
#pragma once

#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace platform::os {

enum class ErrorKind {
  // The program was not found on the executable search path (or at the path given).
  kNotFound,
  kFailed,
};

struct Error {
  ErrorKind kind;
  std::string message;
  // The error number of the failed system call; 0 when no system call failed.
  int code = 0;
};

struct ProgramResult {
  // The exit code, or -1 when a signal ended the program.
  int exit_code = -1;
  // The signal that ended the program, 0 when it exited.
  int signal = 0;
  std::string standard_output;

  bool Succeeded() const { return signal == 0 && exit_code == 0; }
};

// Starts argv[0] (looked up on PATH when it holds no '/') with these arguments, no shell in
// between, standard input and standard error on /dev/null, and signals at their defaults. Reads
// its standard output whole and waits for it to end. A program that runs but fails is a result,
// not an error: see ProgramResult::Succeeded.
tl::expected<ProgramResult, Error> RunProgram(const std::vector<std::string>& argv);

// Starts argv[0] like RunProgram, with all three standard streams on /dev/null, and returns
// without waiting for it; the program runs on by itself and is reaped when it ends. Fails only
// when the program cannot be started.
tl::expected<void, Error> StartProgram(const std::vector<std::string>& argv);

// Sets the soft and the hard limit of the core file size to zero, so that no memory image
// holding secrets is written. The hard limit cannot be raised again by this process.
tl::expected<void, Error> DisableCoreFiles();

// Ignores SIGXFSZ, so that a write past the file-size limit fails with EFBIG and is reported
// like any other failed write instead of ending the process. A started program gets the
// signal's default back.
void IgnoreFileSizeSignal();

// True only on Windows, when the console was made for this process by the desktop shell (the
// user double-clicked the program); always false here.
bool IsStartedFromDesktopShell();

}  // namespace platform::os
