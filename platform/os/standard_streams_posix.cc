#include "platform/os/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <mutex>
#include <new>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/os/system_error.h"
#include "platform/os/write_all.h"

namespace platform::os {
namespace {

// Held bytes are written at this size even without a line end, and a larger piece is written
// straight from the caller's buffer.
constexpr std::size_t kHoldLimit = 64 * 1024;

// A stream buffer with no put area of its own: every character and piece reaches Put, which
// takes the mutex, so the ostream's inline fast path never touches shared pointers.
class CheckedWriter final : public std::streambuf {
 public:
  CheckedWriter(int descriptor, std::string name)
      : descriptor_(descriptor), name_(std::move(name)) {}

  tl::expected<void, Error> Flush() {
    std::scoped_lock lock(mutex_);
    WriteHeld();
    if (failure_) return tl::unexpected(*failure_);
    return {};
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    }
    const char byte = traits_type::to_char_type(c);
    return Put(std::string_view(&byte, 1)) ? c : traits_type::eof();
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    return Put(std::string_view(bytes, static_cast<std::size_t>(count))) ? count : 0;
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  // False once a write has failed: the bytes are dropped.
  bool Put(std::string_view bytes) {
    std::scoped_lock lock(mutex_);
    if (failure_) return false;
    if (bytes.size() >= kHoldLimit) {
      WriteHeld();
      Write(bytes);
    } else {
      // A line that names a lack of memory must still go out: without room to hold it, what is
      // held and then the piece go out as they are.
      try {
        held_.append(bytes);
      } catch (const std::bad_alloc&) {
        WriteHeld();
        Write(bytes);
        return !failure_;
      }
      if (bytes.find('\n') != std::string_view::npos || held_.size() >= kHoldLimit) WriteHeld();
    }
    return !failure_;
  }

  void WriteHeld() {
    if (held_.empty()) return;
    Write(held_);
    held_.clear();
  }

  void Write(std::string_view bytes) {
    if (failure_) return;
    if (auto written = WriteAll(descriptor_, bytes); !written) {
      failure_ = written.error() == 0
                     ? Error{ErrorKind::kFailed, "write " + name_ + ": no bytes written", 0}
                     : SystemError(written.error(), "write " + name_);
    }
  }

  std::mutex mutex_;
  const int descriptor_;
  const std::string name_;
  std::string held_;
  std::optional<Error> failure_;
};

// Set once by StartStandardStreams and never freed: std::cout and std::cerr are flushed again
// while the program's static objects are destroyed.
CheckedWriter* standard_output = nullptr;
CheckedWriter* standard_error = nullptr;

void EnsureStandardDescriptors() {
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and every lower standard one is open by now.
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != descriptor) {
      ::dup2(opened, descriptor);
      ::close(opened);
    }
  }
}

}  // namespace

void StartStandardStreams() {
  if (standard_output != nullptr) return;
  EnsureStandardDescriptors();
  standard_output = new CheckedWriter(STDOUT_FILENO, "standard output");
  standard_error = new CheckedWriter(STDERR_FILENO, "standard error");
  std::cout.rdbuf(standard_output);
  std::cerr.rdbuf(standard_error);
  // The writer flushes at each line end; flushing after every insertion would split one line
  // into several writes.
  std::cerr.unsetf(std::ios::unitbuf);
}

tl::expected<void, Error> FlushStandardStreams() {
  if (standard_output == nullptr) return {};
  auto output = standard_output->Flush();
  auto error = standard_error->Flush();
  if (!output) return output;
  return error;
}

}  // namespace platform::os
