// JSON writer with this system's exact text rules.
//
// Numbers: integers in decimal; doubles in the shortest digits that read back to the same
// value, positional for magnitudes from 1e-6 up to but not including 1e21 (1e20 is
// "100000000000000000000", 1e-6 is "0.000001", negative zero is "-0"), and in exponent form
// outside that range with a signed exponent and no leading zero in it ("1e+21", "1e-7",
// "1.5e-10"). NaN and the infinities have no JSON text: writing one makes Finish fail.
//
// Strings: '"' and '\' are escaped; \b, \f, \n, \r and \t use their short escapes and other
// control characters below U+0020, DEL (U+007F) and the C1 controls U+0080 to U+009F are
// written as \u00XX (lower-case hex), so that no JSON text can steer a terminal; U+2028 and
// U+2029 are always written as \u2028 and \u2029; with escape_html, '<', '>' and '&' become
// \u003c, \u003e and \u0026. Each maximal invalid UTF-8 subsequence is written as one \ufffd.
//
// Layout: compact has no white space at all. Indented puts each member and element on its own
// line, indented by two spaces per level, with one space after the colon; empty objects and
// arrays stay "{}" and "[]". Neither layout ends with a newline.
//
// Records are written in their declared order by giving them a function
// `void WriteJson(Writer&, const Record&)`, found by argument-dependent lookup, that writes the
// record's members (the writer opens and closes the object around it); Write and Encode then
// accept the record, vectors and optionals of it.
//
// Threading: a Writer is used by one thread at a time; the free functions are thread-safe.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tl/expected.hpp>

#include "platform/json/error.h"
#include "platform/json/value.h"

namespace platform::json {

enum class Layout { kCompact, kIndented };

struct WriteOptions {
  Layout layout = Layout::kCompact;
  // Writes '<', '>' and '&' inside strings as \u003c, \u003e and \u0026.
  bool escape_html = true;
};

class Writer;

template <class T>
concept WritableRecord = requires(Writer& w, const T& record) {
  WriteJson(w, record);
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Builds one JSON text from a sequence of calls. Misuse (a value where a member name is due, a
// member name outside an object, unbalanced ends, a second top-level value) and unwritable
// numbers are recorded; the first such failure is what Finish reports, and later calls are
// ignored.
class Writer {
 public:
  explicit Writer(WriteOptions options = {});

  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view name);

  Writer& Null();
  Writer& Bool(bool b);
  Writer& Int(std::int64_t i);
  Writer& Uint(std::uint64_t u);
  Writer& Double(double d);
  Writer& String(std::string_view s);
  Writer& WriteValue(const Value& value);

  // Writes any supported value: bool, integers, floating point, texts, Value, a record with
  // WriteJson, std::vector of any of them (as an array) and std::optional (nullopt as null).
  template <class T>
  Writer& Write(const T& value);

  template <class T>
  Writer& Member(std::string_view name, const T& value) {
    Key(name);
    return Write(value);
  }

  // Leaves the member out when the value is empty: an empty text, false, zero, an empty
  // vector, nullopt or a null Value. Records are never empty.
  template <class T>
  Writer& MemberUnlessEmpty(std::string_view name, const T& value) {
    if (IsEmpty(value)) return *this;
    return Member(name, value);
  }

  // The finished text, or the first failure.
  tl::expected<std::string, Error> Finish() &&;

 private:
  struct Level {
    bool is_object;
    bool has_items;
  };

  template <class T>
  static bool IsEmpty(const T& value);

  bool BeforeValue();
  Writer& Close(char bracket);
  void Fail(std::string message);
  void NewLine(std::size_t depth);

  WriteOptions options_;
  std::string out_;
  std::vector<Level> levels_;
  bool key_pending_ = false;
  bool top_written_ = false;
  std::optional<Error> error_;
};

// The JSON text of one value (see Writer::Write for what is accepted).
template <class T>
tl::expected<std::string, Error> Encode(const T& value, WriteOptions options = {}) {
  Writer writer(options);
  writer.Write(value);
  return std::move(writer).Finish();
}

template <class T>
Writer& Writer::Write(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return Bool(value);
  } else if constexpr (std::signed_integral<T>) {
    return Int(value);
  } else if constexpr (std::unsigned_integral<T>) {
    return Uint(value);
  } else if constexpr (std::floating_point<T>) {
    return Double(static_cast<double>(value));
  } else if constexpr (std::same_as<T, Value>) {
    return WriteValue(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return String(std::string_view(value));
  } else if constexpr (IsVector<T>::value) {
    BeginArray();
    for (const auto& element : value) Write(element);
    return EndArray();
  } else if constexpr (IsOptional<T>::value) {
    return value.has_value() ? Write(*value) : Null();
  } else {
    static_assert(WritableRecord<T>, "give the record a WriteJson(Writer&, const T&)");
    BeginObject();
    WriteJson(*this, value);
    return EndObject();
  }
}

template <class T>
bool Writer::IsEmpty(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == 0;
  } else if constexpr (std::same_as<T, Value>) {
    return value.is_null();
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(value).empty();
  } else if constexpr (IsVector<T>::value) {
    return value.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else {
    return false;
  }
}

}  // namespace platform::json
