// The one reading of a failed system call's error number, shared by every platform folder: the
// number itself is kept, a missing file, folder or program (ENOENT) is "not found", its own
// kind because callers branch on it, and the text is the system's own description. Each
// folder's error type is filled from this; messages that belong to one program stay with it.
//
// Threading: pure functions.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::os {

struct ErrorNumber {
  int code = 0;
  bool not_found = false;
  // The context, ": " and the system's text ("open /a/b: No such file or directory").
  std::string message;
};

// The system's description of `code` ("No such file or directory").
inline std::string ErrorNumberText(int code) { return std::generic_category().message(code); }

inline ErrorNumber ReadErrorNumber(int code, std::string_view context) {
  return {code, code == ENOENT, std::string(context) + ": " + ErrorNumberText(code)};
}

}  // namespace platform::os
