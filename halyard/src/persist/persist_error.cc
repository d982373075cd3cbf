/*
 * Words failures for people: os() stores an Io cause without its prefix, which message() adds on
 * each call.
 */
#include "halyard/src/persist/persist_error.h"

#include "platform/os/error_number.h"

namespace halyard::persist {

PersistError PersistError::os(int code) {
  return io(platform::os::ErrorNumberText(code) + " (os error " + std::to_string(code) + ")");
}

std::string PersistError::message() const {
  switch (kind_) {
    case Kind::Io:
      return "IO error: " + cause_;
    case Kind::Serialization:
      return "Serialization error: " + cause_;
    // Uses the return after the switch, so control cannot run off the end.
    case Kind::Deserialization:
      break;
  }
  return "Deserialization error: " + cause_;
}

}  // namespace halyard::persist
