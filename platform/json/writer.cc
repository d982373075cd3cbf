/*
 * Builds JSON text in out_, with levels_ as the stack of open objects and arrays. Value methods
 * first ask BeforeValue whether a value is due; inside an object, Key must come before each value
 * and sets key_pending_ until that value arrives. The first failure is kept in error_ and stops
 * further output, so a chain of calls can run on and be checked once, in Finish.
 */
#include "platform/json/writer.h"

#include <cmath>

#include "platform/json/number_text.h"
#include "platform/json/string_text.h"

namespace platform::json {

Writer::Writer(WriteOptions options) : options_(options) {}

void Writer::Fail(std::string message) {
  if (!error_) error_ = Error{std::move(message)};
}

void Writer::NewLine(std::size_t depth) {
  if (options_.layout != Layout::kIndented) return;
  out_ += '\n';
  out_.append(2 * depth, ' ');
}

bool Writer::BeforeValue() {
  if (error_) return false;
  if (levels_.empty()) {
    if (top_written_) {
      Fail("a second top-level value was written");
      return false;
    }
    top_written_ = true;
    return true;
  }
  Level& level = levels_.back();
  if (level.is_object) {
    if (!key_pending_) {
      Fail("a value was written where a member name is due");
      return false;
    }
    // Key has already written the comma and the line break, so the value follows directly.
    key_pending_ = false;
    return true;
  }
  if (level.has_items) out_ += ',';
  // Makes the next element start with a comma, and tells Close to put the bracket on a line of its
  // own.
  level.has_items = true;
  NewLine(levels_.size());
  return true;
}

Writer& Writer::Key(std::string_view name) {
  if (error_) return *this;
  if (levels_.empty() || !levels_.back().is_object || key_pending_) {
    Fail("a member name was written where a value is due");
    return *this;
  }
  Level& level = levels_.back();
  if (level.has_items) out_ += ',';
  level.has_items = true;
  NewLine(levels_.size());
  internal::AppendQuoted(out_, name, options_.escape_html);
  out_ += options_.layout == Layout::kIndented ? ": " : ":";
  key_pending_ = true;
  return *this;
}

Writer& Writer::BeginObject() {
  if (!BeforeValue()) return *this;
  out_ += '{';
  levels_.push_back({true, false});
  return *this;
}

Writer& Writer::BeginArray() {
  if (!BeforeValue()) return *this;
  out_ += '[';
  levels_.push_back({false, false});
  return *this;
}

Writer& Writer::EndObject() {
  // empty() is tested before back(), which needs an open level.
  if (!error_ && (levels_.empty() || !levels_.back().is_object || key_pending_)) {
    Fail("an object was closed where none is open or a member lacks its value");
  }
  return Close('}');
}

Writer& Writer::EndArray() {
  if (!error_ && (levels_.empty() || levels_.back().is_object)) {
    Fail("an array was closed where none is open");
  }
  return Close(']');
}

// levels_ is not empty past the error check, because EndObject and EndArray record a failure first
// when nothing is open.
Writer& Writer::Close(char bracket) {
  if (error_) return *this;
  const bool had_items = levels_.back().has_items;
  levels_.pop_back();
  // The depth is taken after the pop, so the bracket lines up with the line that opened it.
  if (had_items) NewLine(levels_.size());
  out_ += bracket;
  return *this;
}

Writer& Writer::Null() {
  if (BeforeValue()) out_ += "null";
  return *this;
}

Writer& Writer::Bool(bool b) {
  if (BeforeValue()) out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::Int(std::int64_t i) {
  if (BeforeValue()) out_ += std::to_string(i);
  return *this;
}

Writer& Writer::Uint(std::uint64_t u) {
  if (BeforeValue()) out_ += std::to_string(u);
  return *this;
}

Writer& Writer::Double(double d) {
  if (!BeforeValue()) return *this;
  if (!internal::AppendDouble(out_, d)) {
    // NaN is tested first because d > 0 is false for it and would report -Inf. A comma may already
    // be in out_, but Finish then returns the error, not the text.
    Fail(std::isnan(d) ? "NaN has no JSON text"
                       : (d > 0 ? "+Inf has no JSON text" : "-Inf has no JSON text"));
  }
  return *this;
}

Writer& Writer::String(std::string_view s) {
  if (BeforeValue()) internal::AppendQuoted(out_, s, options_.escape_html);
  return *this;
}

// Recurses once per level of nesting. After a failure the loops still visit the remaining
// elements, but nothing more is written.
Writer& Writer::WriteValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return Null();
    case Value::Kind::kBool:
      return Bool(*value.if_bool());
    case Value::Kind::kInt:
      return Int(*value.if_int());
    case Value::Kind::kUint:
      return Uint(*value.if_uint());
    case Value::Kind::kDouble:
      return Double(*value.if_double());
    case Value::Kind::kString:
      return String(*value.if_string());
    case Value::Kind::kArray:
      BeginArray();
      for (const Value& element : *value.if_array()) WriteValue(element);
      return EndArray();
    case Value::Kind::kObject:
      BeginObject();
      for (const auto& [name, member] : *value.if_object()) {
        Key(name);
        WriteValue(member);
      }
      return EndObject();
  }
  return *this;
}

tl::expected<std::string, Error> Writer::Finish() && {
  // top_written_ is set as soon as the outermost value begins, so it separates an unclosed
  // container from no output.
  if (!error_ && (!levels_.empty() || !top_written_)) {
    Fail(top_written_ ? "an object or array was left open" : "nothing was written");
  }
  if (error_) return tl::unexpected(std::move(*error_));
  return std::move(out_);
}

}  // namespace platform::json
