// Lists inside the service's answers. An answer may lack a list, hold null, or hold an empty
// list; the first two are written back as null and the last as [], so a list field keeps which
// of them it read.
//
// Threading: plain values and pure functions.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/json/writer.h"

namespace inkwell::ocr {

// nullopt when the answer had no list or null in its place.
template <class T>
using List = std::optional<std::vector<T>>;

// Writes the member only when the list holds at least one element.
template <class T>
void MemberUnlessEmptyList(platform::json::Writer& writer, std::string_view name,
                           const List<T>& list) {
  if (list && !list->empty()) writer.Member(name, *list);
}

}  // namespace inkwell::ocr
