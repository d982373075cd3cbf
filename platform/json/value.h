// Generic JSON value tree.
//
// Objects keep their members sorted by the bytes of their keys (unsigned byte order), so any
// value written from this tree lists members in ascending key order whatever order they were
// read or inserted in. Values read by Parse hold every number as a double except the integers
// that a double cannot keep (see decoder.h); values built in code may also hold 64-bit
// integers. Integers, signed or unsigned, are written exactly.
//
// Threading: a Value is a plain value type; concurrent reads are safe, writes need exclusion.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  // kUint holds only unsigned values above the signed 64-bit range; all others are kInt.
  enum class Kind { kNull, kBool, kInt, kUint, kDouble, kString, kArray, kObject };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // Integers are kept as signed 64-bit, unsigned values above its range as unsigned 64-bit.
  template <std::integral I>
  requires(!std::same_as<I, bool>) Value(I i) : data_(FromInteger(i)) {}
  Value(double d) : data_(d) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // Each gives the held alternative, or nullptr when the value is of another kind.
  const bool* if_bool() const { return std::get_if<bool>(&data_); }
  const std::int64_t* if_int() const { return std::get_if<std::int64_t>(&data_); }
  const std::uint64_t* if_uint() const { return std::get_if<std::uint64_t>(&data_); }
  const double* if_double() const { return std::get_if<double>(&data_); }
  const std::string* if_string() const { return std::get_if<std::string>(&data_); }
  const Array* if_array() const { return std::get_if<Array>(&data_); }
  Array* if_array() { return std::get_if<Array>(&data_); }
  const Object* if_object() const { return std::get_if<Object>(&data_); }
  Object* if_object() { return std::get_if<Object>(&data_); }

  // An integer (rounded to the nearest double) or a double; nothing for other kinds.
  std::optional<double> number() const;
  // The member `key` of an object; nullptr when absent or when this is not an object.
  const Value* Find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                            Array, Object>;

  template <std::integral I>
  static Data FromInteger(I i) {
    if constexpr (std::unsigned_integral<I> && sizeof(I) >= sizeof(std::int64_t)) {
      if (i > static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::uint64_t>(i);
    }
    return static_cast<std::int64_t>(i);
  }

  Data data_;
};

}  // namespace platform::json
