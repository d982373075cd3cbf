// JSON reading: a generic parse into the value tree, and a strict decoder into records.
//
// Both accept exactly one JSON value with optional white space around it, reading the whole text
// by its length: a NUL byte anywhere, a byte-order mark at the start or anything but white space
// after the value makes the text not JSON. Each maximal invalid UTF-8 subsequence inside the
// text, and each \u escape of a lone surrogate, reads as U+FFFD; a reader asked to keep them
// (InvalidUtf8::kKept) keeps instead the bytes that are not UTF-8 inside strings as they came, so
// that a line showing the string can name each of them (platform/text's shown form writes
// them `\xNN`; the JSON writer still writes each such run as \ufffd), and the escape of a lone
// surrogate as its own six characters of text ("\ud800"), which every line shows as it stands. The
// text of a parse error that quotes the input ("... last read: '<excerpt>'") quotes the input's own
// bytes in the one-line shown form of platform/text (bytes up to 0x1F as "<U+001B>", DEL, C1
// controls and bytes that are not UTF-8 as escapes), so that it may be shown on any line. Arrays
// and objects nest at most kMaxDepth levels deep; deeper input is refused, so no input can exhaust
// the stack. A text holds at most kMaxValues values; more is refused, so no input can cost more
// than a bounded amount of memory. When a member name appears twice in one object, the last one
// counts.
//
// Generic values (Parse, and Value fields of records) hold every number as a double, except an
// integer literal beyond 2^53 in magnitude that fits in 64 bits, signed or unsigned: a double
// cannot keep all its digits, so it stays an integer and is written back exactly as it was
// ("12345678901234567891" stays so). Integers of smaller magnitude are doubles whose text is
// their own digits; anything else (fractions, exponents, larger integers) is a double.
//
//
// Records are read by giving them a function `void ReadJson(Decoder&, Record&)`, found by
// argument-dependent lookup, that names each field once with Decoder::Field. Members the record
// does not name are ignored; members the input lacks leave their field unchanged; a JSON null
// leaves texts, numbers, booleans and records unchanged and empties vectors and optionals. A
// member of the wrong type fails the whole decode with its path, for example
// "result.words_block_list[0].confidence: expected a number, found a string". Integer fields
// take only integer literals within their type's range ("1.0" and "1e2" are refused); double
// fields take any number.
//
// Threading: Parse and Decode are thread-safe; a Decoder lives inside one Decode call.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tl/expected.hpp>

#include "platform/json/error.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace platform::json {

// Deepest nesting of arrays and objects accepted; a top-level scalar is at depth 0 and "[1]"
// at depth 1. Copying, comparing, writing and destroying a tree recurse once per level, so the
// bound keeps every such walk well inside a thread's stack, sanitizer builds included (10000
// levels overflow an 8 MiB stack there), while no real document comes near it.
inline constexpr int kMaxDepth = 1000;

// Most values (scalars, arrays and objects alike, members counted by their value) one text may
// hold. A value costs up to about 150 bytes in the tree (a member's node in its object, or a
// slot of an array while the array grows), so the largest tree stays near 300 MiB however the
// text is shaped, leaving room under about 1 GiB for the records read from it and the text
// written from them. Real answers hold far fewer: a page of recognised text with every
// position in it, at about 3 bytes per value, would fill 6 MiB.
inline constexpr std::size_t kMaxValues = std::size_t{2} << 20;

// How what is not UTF-8 inside strings reads: each maximal invalid run of bytes, and each \u
// escape of a lone surrogate, as U+FFFD; or kept as it came (the bytes, the escape's own text).
enum class InvalidUtf8 { kReplaced, kKept };

// The value of `text`, numbers as described above.
tl::expected<Value, Error> Parse(std::string_view text,
                                 InvalidUtf8 invalid_utf8 = InvalidUtf8::kReplaced);

class Decoder;

template <class T>
concept ReadableRecord = requires(Decoder& d, T& record) {
  ReadJson(d, record);
};

namespace detail {

// One step of the path from the top-level value to the value being read; lives on the stack
// of the reading call so that paths are only spelled out when an error needs them.
struct PathStep {
  const PathStep* parent;
  std::string_view name;
  std::size_t index;
  bool is_index;
};

struct DecodeState {
  std::optional<Error> error;
};

// Records "<path>: expected <expected>, found <what value is>" unless an error is recorded.
void Mismatch(DecodeState& state, const PathStep* path, std::string_view expected,
              const Value& found);
// Records "<path>: expected an integer, found ..." for a value that no integer field takes.
void NotAnInteger(DecodeState& state, const PathStep* path, const Value& found);
// Parse, but every integer literal within the 64-bit ranges stays an integer.
tl::expected<Value, Error> ParseKeepingIntegers(std::string_view text, InvalidUtf8 invalid_utf8);
// A copy of `value` with its numbers as Parse would have given them.
Value WithDoubles(const Value& value);

template <class T>
void ReadInto(const Value& value, T& out, const PathStep* path, DecodeState& state);

}  // namespace detail

// Binds the members of one JSON object to the fields of a record.
class Decoder {
 public:
  Decoder(const Object& object, const detail::PathStep* path, detail::DecodeState& state)
      : object_(object), path_(path), state_(state) {}

  // Reads member `name`, when present, into `out`: a text, bool, integer, floating-point
  // number, Value (numbers as Parse gives them), record with ReadJson, std::vector or
  // std::optional of any of them.
  template <class T>
  Decoder& Field(std::string_view name, T& out) {
    if (state_.error) return *this;
    auto member = object_.find(name);
    if (member == object_.end()) return *this;
    detail::PathStep step{path_, name, 0, false};
    detail::ReadInto(member->second, out, &step, state_);
    return *this;
  }

 private:
  const Object& object_;
  const detail::PathStep* path_;
  detail::DecodeState& state_;
};

// Reads `text` into `out` (a record, vector, optional, scalar or Value).
template <class T>
tl::expected<void, Error> Decode(std::string_view text, T& out,
                                 InvalidUtf8 invalid_utf8 = InvalidUtf8::kReplaced) {
  auto value = detail::ParseKeepingIntegers(text, invalid_utf8);
  if (!value) return tl::unexpected(value.error());
  detail::DecodeState state;
  detail::ReadInto(*value, out, nullptr, state);
  if (state.error) return tl::unexpected(*state.error);
  return {};
}

namespace detail {

template <class T>
void ReadInto(const Value& value, T& out, const PathStep* path, DecodeState& state) {
  if constexpr (IsVector<T>::value) {
    if (value.is_null()) {
      out.clear();
      return;
    }
    const Array* array = value.if_array();
    if (array == nullptr) return Mismatch(state, path, "an array", value);
    out.clear();
    out.resize(array->size());
    for (std::size_t i = 0; i < array->size() && !state.error; ++i) {
      PathStep step{path, {}, i, true};
      ReadInto((*array)[i], out[i], &step, state);
    }
  } else if constexpr (IsOptional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return;
    }
    if (!out.has_value()) out.emplace();
    ReadInto(value, *out, path, state);
  } else if constexpr (std::same_as<T, Value>) {
    out = WithDoubles(value);
  } else if (value.is_null()) {
    return;
  } else if constexpr (std::same_as<T, std::string>) {
    const std::string* s = value.if_string();
    if (s == nullptr) return Mismatch(state, path, "a string", value);
    out = *s;
  } else if constexpr (std::same_as<T, bool>) {
    const bool* b = value.if_bool();
    if (b == nullptr) return Mismatch(state, path, "a boolean", value);
    out = *b;
  } else if constexpr (std::integral<T>) {
    const std::int64_t* i = value.if_int();
    const std::uint64_t* u = value.if_uint();
    bool fits = i != nullptr || u != nullptr;
    if (i != nullptr && *i < 0) {
      if constexpr (std::is_signed_v<T>) {
        fits = *i >= std::numeric_limits<T>::min();
      } else {
        fits = false;
      }
    }
    const std::uint64_t above_zero =
        u != nullptr ? *u : (i != nullptr && *i > 0 ? static_cast<std::uint64_t>(*i) : 0);
    if (fits && above_zero > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      fits = false;
    }
    if (!fits) return NotAnInteger(state, path, value);
    out = u != nullptr ? static_cast<T>(*u) : static_cast<T>(*i);
  } else if constexpr (std::floating_point<T>) {
    std::optional<double> d = value.number();
    if (!d) return Mismatch(state, path, "a number", value);
    out = static_cast<T>(*d);
  } else {
    static_assert(ReadableRecord<T>, "give the record a ReadJson(Decoder&, T&)");
    const Object* object = value.if_object();
    if (object == nullptr) return Mismatch(state, path, "an object", value);
    Decoder decoder(*object, path, state);
    ReadJson(decoder, out);
  }
}

}  // namespace detail
}  // namespace platform::json
