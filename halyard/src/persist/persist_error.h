// PersistError: the failure of saving or loading a data file, with its fixed text prefixes.
//
// Threading: a plain value.
#pragma once

#include <string>
#include <utility>

namespace halyard::persist {

class PersistError {
 public:
  enum class Kind { Io, Serialization, Deserialization };

  static PersistError io(std::string cause) { return {Kind::Io, std::move(cause)}; }
  static PersistError serialization(std::string cause) {
    return {Kind::Serialization, std::move(cause)};
  }
  static PersistError deserialization(std::string cause) {
    return {Kind::Deserialization, std::move(cause)};
  }
  // The operating system's message for the code, then " (os error <code>)".
  static PersistError os(int code);

  Kind kind() const { return kind_; }
  const std::string& cause() const { return cause_; }
  // "IO error: ", "Serialization error: " or "Deserialization error: " and the cause.
  std::string message() const;

 private:
  PersistError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

  Kind kind_;
  std::string cause_;
};

}  // namespace halyard::persist
