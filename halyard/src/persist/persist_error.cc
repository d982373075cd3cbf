#include "halyard/src/persist/persist_error.h"

#include <system_error>

namespace halyard::persist {

PersistError PersistError::os(int code) {
  return io(std::system_category().message(code) + " (os error " + std::to_string(code) + ")");
}

std::string PersistError::message() const {
  switch (kind_) {
    case Kind::Io:
      return "IO error: " + cause_;
    case Kind::Serialization:
      return "Serialization error: " + cause_;
    case Kind::Deserialization:
      break;
  }
  return "Deserialization error: " + cause_;
}

}  // namespace halyard::persist
