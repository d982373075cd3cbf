/*
 * Reads a Value through its typed accessors; asking for a number or member of an unsuitable kind
 * gives nothing instead of failing.
 */
#include "platform/json/value.h"

namespace platform::json {

std::optional<double> Value::number() const {
  if (const std::int64_t* i = if_int()) return static_cast<double>(*i);
  if (const std::uint64_t* u = if_uint()) return static_cast<double>(*u);
  if (const double* d = if_double()) return *d;
  return std::nullopt;
}

const Value* Value::Find(std::string_view key) const {
  const Object* object = if_object();
  if (object == nullptr) return nullptr;
  auto member = object->find(key);
  return member == object->end() ? nullptr : &member->second;
}

// Kinds must match too: integer 1 differs from double 1.0.
bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace platform::json
