/*
 * Keeps headers as a flat list, so order and repeated names survive and a lookup is a linear scan
 * that ignores ASCII case.
 */
#include "inkwell/core/request.h"

#include <algorithm>

#include "platform/text/ascii.h"

namespace inkwell::core {

void Headers::Set(std::string_view name, std::string value) {
  // Removing first means the new value lands at the end of the list, under the spelling given
  // here.
  std::erase_if(fields_, [&](const Field& field) {
    return platform::text::EqualIgnoringCase(field.name, name);
  });
  Add(name, std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  fields_.push_back(Field{std::string(name), std::move(value)});
}

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const Field& field : fields_) {
    // The view points into the stored field, so a later Set or Add can invalidate it.
    if (platform::text::EqualIgnoringCase(field.name, name)) return field.value;
  }
  return std::nullopt;
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const Field& field : fields_) {
    if (platform::text::EqualIgnoringCase(field.name, name)) values.push_back(field.value);
  }
  return values;
}

}  // namespace inkwell::core
