/*
 * Reads JSON text into a Value tree and supplies the error texts and number conversions that the
 * Decoder templates call. Both parse functions go through ParseText, which refuses what the parser
 * would wrongly accept, repairs the input where needed, lets the SAX parser drive a TreeBuilder,
 * and adds an excerpt to errors the parser raised. Parse turns integers up to 2^53 into doubles
 * while building; ParseKeepingIntegers leaves them alone so that integer fields can tell 1 from
 * 1.0, and WithDoubles converts them later for Value fields. In a TreeBuilder as in a DecodeState,
 * the first error recorded is the one reported.
 */
#include "platform/json/decoder.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/json/input_repair.h"
#include "platform/json/parse_excerpt.h"

namespace platform::json {
namespace {

// Integers up to this magnitude are doubles in generic values: a double holds each of them
// exactly, and its text is the integer's own digits.
constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;

// The magnitude is taken in unsigned arithmetic because negating the smallest int64 would
// overflow. -9007199254740992 (2^53) becomes a double; -9007199254740993 stays an integer.
Value Generic(std::int64_t i) {
  const std::uint64_t magnitude =
      i < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(i) : static_cast<std::uint64_t>(i);
  return magnitude <= kExactInDouble ? Value(static_cast<double>(i)) : Value(i);
}

Value Generic(std::uint64_t u) {
  return u <= kExactInDouble ? Value(static_cast<double>(u)) : Value(u);
}

// Builds a Value from parser events without recursion; `containers_` holds the open arrays and
// objects, each pointing into its parent, which is not changed while a child is open.
class TreeBuilder {
 public:
  using Json = nlohmann::json;

  // `kept_bytes`, when given, names the strings whose bytes are put back as they came.
  TreeBuilder(bool keep_integers, const internal::RepairedInput* kept_bytes)
      : keep_integers_(keep_integers), kept_bytes_(kept_bytes) {}

  // Each event returns whether the parser may go on; false stops it, and Result then reports the
  // failure.
  bool null() { return Scalar(Value()); }
  bool boolean(bool b) { return Scalar(Value(b)); }
  bool number_integer(Json::number_integer_t i) {
    return Scalar(keep_integers_ ? Value(i) : Generic(std::int64_t{i}));
  }
  bool number_unsigned(Json::number_unsigned_t u) {
    return Scalar(keep_integers_ ? Value(u) : Generic(std::uint64_t{u}));
  }
  // An integer literal too large for 64 bits arrives here as well, already rounded to a double.
  bool number_float(Json::number_float_t d, const Json::string_t&) { return Scalar(Value(d)); }
  bool string(Json::string_t& s) {
    StringRead(s);
    return Scalar(Value(std::move(s)));
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(Value(Object{})); }
  bool key(Json::string_t& name) {
    StringRead(name);
    // One slot is enough: in {"a":{"b":1}}, Add uses up "a" when the inner object opens, before
    // "b" is read.
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Value(Array{})); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& e) {
    // The library's texts start with a bracketed identifier that means nothing to users.
    std::string_view text = e.what();
    if (!text.empty() && text.front() == '[') {
      if (std::size_t end = text.find("] "); end != std::string_view::npos) {
        text.remove_prefix(end + 2);
      }
    }
    // Only this path sets failed_token_, so errors about too many values or too deep nesting carry
    // no token and get no excerpt.
    if (!error_) {
      error_ = Error{std::string(text)};
      failed_token_ = FailedToken{last_token, position};
    }
    return false;
  }

  // The parser's last token when the parser itself failed, and the count of bytes it had read.
  struct FailedToken {
    std::string token;
    std::size_t end;
  };
  const std::optional<FailedToken>& failed_token() const { return failed_token_; }

  tl::expected<Value, Error> Result(bool parsed) && {
    if (error_) return tl::unexpected(std::move(*error_));
    // A stop without a recorded error must still fail, or a half-built tree would be returned.
    if (!parsed) return tl::unexpected(Error{"malformed JSON"});
    return std::move(root_);
  }

 private:
  // Member names and string values arrive in input order, so their count is the ordinal the
  // repair gave each.
  void StringRead(std::string& s) {
    // The cursor only moves forward, so strings_with_bytes must be sorted by ordinal. In {"a":"x"}
    // the name "a" is string 0 and "x" is string 1; each string must be counted, even when nothing
    // is put back, or later ordinals would miss.
    if (kept_bytes_ != nullptr && next_kept_ < kept_bytes_->strings_with_bytes.size() &&
        kept_bytes_->strings_with_bytes[next_kept_].ordinal == strings_read_) {
      internal::PutBytesBack(kept_bytes_->strings_with_bytes[next_kept_++], s);
    }
    ++strings_read_;
  }

  bool Scalar(Value value) {
    if (!Counted()) return false;
    Add(std::move(value));
    return true;
  }

  bool Counted() {
    // Containers count as well as scalars, so "[1,2]" is three values. Member names do not count,
    // but each repeated member does.
    if (++values_ <= kMaxValues) return true;
    error_ = Error{"more than " + std::to_string(kMaxValues) + " values"};
    return false;
  }

  Value* Add(Value value) {
    if (containers_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Value& parent = *containers_.back();
    if (Array* array = parent.if_array()) {
      array->push_back(std::move(value));
      // Growing the array may move its earlier elements. That breaks no pointer in containers_,
      // because an element that is still open would itself be the last entry and receive the value
      // instead.
      return &array->back();
    }
    Object& object = *parent.if_object();
    auto [member, inserted] = object.insert_or_assign(std::move(key_), std::move(value));
    return &member->second;
  }

  bool Open(Value container) {
    if (!Counted()) return false;
    // The check precedes the push: with 1000 containers open, the next one is refused, even if it
    // is empty.
    if (containers_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      error_ = Error{"nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
      return false;
    }
    containers_.push_back(Add(std::move(container)));
    return true;
  }

  bool Close() {
    containers_.pop_back();
    return true;
  }

  bool keep_integers_;
  const internal::RepairedInput* kept_bytes_;
  std::size_t strings_read_ = 0;
  std::size_t next_kept_ = 0;
  std::size_t values_ = 0;
  Value root_;
  std::vector<Value*> containers_;
  std::string key_;
  std::optional<Error> error_;
  std::optional<FailedToken> failed_token_;
};

// The parser underneath takes a NUL byte outside a string for the end of the input, and skips a
// byte-order mark at the start; neither is JSON, so both are refused before it runs.
std::optional<Error> RefuseWhatIsNotJson(std::string_view text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return Error{"invalid NUL byte at offset " + std::to_string(nul)};
  }
  if (text.starts_with("\xEF\xBB\xBF")) return Error{"invalid byte-order mark at the start"};
  return std::nullopt;
}

tl::expected<Value, Error> ParseText(std::string_view text, bool keep_integers,
                                     InvalidUtf8 invalid_utf8) {
  if (std::optional<Error> refused = RefuseWhatIsNotJson(text)) {
    return tl::unexpected(std::move(*refused));
  }
  // Without a repair the original text is parsed directly. `repaired` must outlive the parse,
  // since both `input` and the builder may point into it.
  const std::optional<internal::RepairedInput> repaired = internal::RepairInput(text);
  const std::string_view input = repaired ? std::string_view(repaired->text) : text;
  TreeBuilder builder(keep_integers,
                      repaired && invalid_utf8 == InvalidUtf8::kKept ? &*repaired : nullptr);
  const bool parsed = nlohmann::json::sax_parse(input.begin(), input.end(), &builder,
                                                nlohmann::json::input_format_t::json,
                                                /*strict=*/true, /*ignore_comments=*/false);
  // Copied out first, because Result consumes the builder. The token's end counts bytes of the
  // repaired input, which is why the excerpt call below gets both that and the original text.
  std::optional<TreeBuilder::FailedToken> failed = builder.failed_token();
  auto result = std::move(builder).Result(parsed);
  if (!result && failed) {
    // The message quotes the input: it shows the input's own bytes, as text.
    result.error().message = internal::WithInputExcerpt(std::move(result.error().message),
                                                        failed->token, failed->end, text, repaired);
  }
  return result;
}

std::string_view Describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      return "null";
    case Value::Kind::kBool:
      return "a boolean";
    case Value::Kind::kInt:
    case Value::Kind::kUint:
    case Value::Kind::kDouble:
      return "a number";
    case Value::Kind::kString:
      return "a string";
    case Value::Kind::kArray:
      return "an array";
    case Value::Kind::kObject:
      return "an object";
  }
  return "a value";
}

// The steps link from the innermost outwards, so they are collected and then walked backwards. A
// name gets a dot only when something precedes it, an index never does: "list[0].name", or
// "[0].name" under a top-level array.
std::string PathText(const detail::PathStep* path) {
  std::vector<const detail::PathStep*> steps;
  for (; path != nullptr; path = path->parent) steps.push_back(path);
  std::string text;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if ((*step)->is_index) {
      text += '[' + std::to_string((*step)->index) + ']';
    } else {
      if (!text.empty()) text += '.';
      text += (*step)->name;
    }
  }
  return text;
}

void Record(detail::DecodeState& state, const detail::PathStep* path, std::string_view expected,
            std::string_view found) {
  if (state.error) return;
  std::string message;
  // The top-level value has no path, so its message starts directly with "expected".
  if (path != nullptr) message = PathText(path) + ": ";
  message += "expected ";
  message += expected;
  message += ", found ";
  message += found;
  state.error = Error{std::move(message)};
}

}  // namespace

tl::expected<Value, Error> Parse(std::string_view text, InvalidUtf8 invalid_utf8) {
  return ParseText(text, false, invalid_utf8);
}

namespace detail {

tl::expected<Value, Error> ParseKeepingIntegers(std::string_view text, InvalidUtf8 invalid_utf8) {
  return ParseText(text, true, invalid_utf8);
}

void Mismatch(DecodeState& state, const PathStep* path, std::string_view expected,
              const Value& found) {
  Record(state, path, expected, Describe(found));
}

void NotAnInteger(DecodeState& state, const PathStep* path, const Value& found) {
  std::string_view description = Describe(found);
  // A value still held as an integer gets here because it did not fit the field, such as 300 for
  // an 8-bit one.
  if (found.if_int() != nullptr || found.if_uint() != nullptr) {
    description = "an integer out of range";
  } else if (const double* d = found.if_double()) {
    const bool integral = std::trunc(*d) == *d;
    // Literals outside the 64-bit ranges were parsed as doubles of at least 2^63 in magnitude. The
    // comparison includes equality because -9223372036854775809 rounds to exactly -2^63. By
    // contrast 1e2 is integral but small, so it is reported for its exponent.
    description = integral && std::fabs(*d) >= 0x1p63 ? "an integer out of range"
                                                      : "a number with a fraction or exponent";
  }
  Record(state, path, "an integer", description);
}

// Recurses once per level, so it relies on the nesting limit that TreeBuilder enforces. Integers
// beyond 2^53 stay integers here too, as both conversions use Generic.
Value WithDoubles(const Value& value) {
  if (const std::int64_t* i = value.if_int()) return Generic(*i);
  if (const std::uint64_t* u = value.if_uint()) return Generic(*u);
  if (const Array* array = value.if_array()) {
    Array copy;
    copy.reserve(array->size());
    for (const Value& element : *array) copy.push_back(WithDoubles(element));
    return Value(std::move(copy));
  }
  if (const Object* object = value.if_object()) {
    Object copy;
    for (const auto& [name, member] : *object) copy.emplace(name, WithDoubles(member));
    return Value(std::move(copy));
  }
  return value;
}

}  // namespace detail
}  // namespace platform::json
