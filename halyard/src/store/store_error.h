// StoreError: the error value of store operations. Its message() is the error reply text
// that callers raise as they are.
//
// Threading: a plain value.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace halyard::store {

class StoreError {
 public:
  enum class Kind { WrongType, NoGroup, BusyGroup, GroupNeedsKey, Custom, NoSuchKey };

  static StoreError wrong_type() { return StoreError(Kind::WrongType); }
  // The key and group arrive as bytes and are kept as text: invalid UTF-8 becomes U+FFFD.
  static StoreError no_group(std::string_view key, std::string_view group);
  static StoreError busy_group() { return StoreError(Kind::BusyGroup); }
  static StoreError group_needs_key() { return StoreError(Kind::GroupNeedsKey); }
  static StoreError custom(std::string text) { return StoreError(Kind::Custom, std::move(text)); }
  static StoreError no_such_key() { return StoreError(Kind::NoSuchKey); }

  Kind kind() const { return kind_; }
  std::string message() const;
  // NoGroup only: the key and the group name as decoded text.
  const std::string& key() const { return first_; }
  const std::string& group() const { return second_; }

  friend bool operator==(const StoreError&, const StoreError&) = default;

 private:
  explicit StoreError(Kind kind, std::string first = {}, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  Kind kind_;
  std::string first_;   // NoGroup: key; Custom: the text
  std::string second_;  // NoGroup: group name
};

template <typename T>
using StoreResult = tl::expected<T, StoreError>;

// The text of a command given a number of arguments it does not take, from every door (the
// store's pushes, the methods, the script commands and the script call itself):
// "ERR wrong number of arguments for '", the name, "'", then `ending`.
std::string wrong_number_of_arguments(std::string_view name, std::string_view ending = " command");

}  // namespace halyard::store
