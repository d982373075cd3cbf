// ScriptReply: the reply value of the scripting side. The script command dispatcher gives one
// per command, redis.call hands it to Lua, and a script run gives one to its caller.
//
// Threading: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "halyard/src/store/bytes.h"

namespace halyard::scripting {

class ScriptReply {
 public:
  // The variants, in their fixed order.
  enum class Kind : std::uint8_t { Bulk, Integer, Array, Nil, Error, Status };

  struct NilTag {
    friend bool operator==(NilTag, NilTag) = default;
  };
  struct ErrorText {
    std::string text;
    friend bool operator==(const ErrorText&, const ErrorText&) = default;
  };
  struct StatusText {
    std::string text;
    friend bool operator==(const StatusText&, const StatusText&) = default;
  };

  // Nil.
  ScriptReply() = default;
  static ScriptReply bulk(store::Bytes bytes) { return ScriptReply(Value(std::move(bytes))); }
  static ScriptReply integer(std::int64_t value) { return ScriptReply(Value(value)); }
  static ScriptReply array(std::vector<ScriptReply> items) {
    return ScriptReply(Value(std::move(items)));
  }
  static ScriptReply nil() { return ScriptReply(); }
  static ScriptReply error(std::string text) {
    return ScriptReply(Value(ErrorText{std::move(text)}));
  }
  static ScriptReply status(std::string text) {
    return ScriptReply(Value(StatusText{std::move(text)}));
  }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_error() const { return kind() == Kind::Error; }

  // REQUIRES: the accessor's own kind.
  const store::Bytes& bulk_bytes() const { return std::get<store::Bytes>(value_); }
  std::int64_t integer_value() const { return std::get<std::int64_t>(value_); }
  const std::vector<ScriptReply>& items() const {
    return std::get<std::vector<ScriptReply>>(value_);
  }
  std::vector<ScriptReply>& items() { return std::get<std::vector<ScriptReply>>(value_); }
  // The text of an Error or a Status.
  const std::string& text() const {
    return kind() == Kind::Error ? std::get<ErrorText>(value_).text
                                 : std::get<StatusText>(value_).text;
  }

  friend bool operator==(const ScriptReply& a, const ScriptReply& b) {
    return a.value_ == b.value_;
  }

 private:
  using Value = std::variant<store::Bytes, std::int64_t, std::vector<ScriptReply>, NilTag,
                             ErrorText, StatusText>;

  explicit ScriptReply(Value value) : value_(std::move(value)) {}

  Value value_{NilTag{}};
};

// What a script run, or one command of it, gives: a reply, or a failure text.
using ScriptOutcome = tl::expected<ScriptReply, std::string>;

}  // namespace halyard::scripting
