// The one rule of what counts as this machine's own resources running out, shared by both
// programs: no descriptor left for the process or the system, no buffer space, no memory, no
// thread to be had. Such a failure is the user's to mend (free memory, descriptors or
// processes), not a moment's wait: the programs make no second attempt, send nothing about it
// and exit with 1, naming the cause in one line.
//
// Threading: pure functions.
#pragma once

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::os {

// True for the error numbers of a descriptor, buffer or memory that could not be had: EMFILE,
// ENFILE, ENOBUFS, ENOMEM.
inline bool IsLocalResourceErrorNumber(int code) {
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

// The cause an exception names when it says this machine's own resources ran out: "out of
// memory" for std::bad_alloc (memory, or the room of a container), and the exception's own text
// for a std::system_error of such an error number or of EAGAIN, which is how a thread that
// cannot be made is refused. Nothing for any other exception. The text lives as long as the
// exception; nothing is allocated, so it can be had where memory has run out.
inline std::optional<std::string_view> LocalResourceCause(const std::exception& thrown) {
  if (dynamic_cast<const std::bad_alloc*>(&thrown) != nullptr) return "out of memory";
  if (const auto* system = dynamic_cast<const std::system_error*>(&thrown)) {
    const std::error_condition condition = system->code().default_error_condition();
    if (condition.category() == std::generic_category() &&
        (condition.value() == EAGAIN || IsLocalResourceErrorNumber(condition.value()))) {
      return std::string_view(system->what());
    }
  }
  return std::nullopt;
}

// What the message of such a failure starts with, before its cause.
inline constexpr std::string_view kLocalResourcePrefix =
    "local resource error, please free system resources and retry: ";

// The message of such a failure: kLocalResourcePrefix and its cause.
inline std::string LocalResourceMessage(std::string_view cause) {
  std::string message(kLocalResourcePrefix);
  message += cause;
  return message;
}

// Writes the line that ends a program on such a failure, "Error: " and its message, to `out`
// from the pieces at hand, as memory may still be short. The cause is the program's own text or
// the system's, with nothing to escape.
inline void WriteLocalResourceLine(std::ostream& out, std::string_view cause) {
  out << "Error: " << kLocalResourcePrefix << cause << '\n';
}

}  // namespace platform::os
