// Lists inside the service's answers. An answer may lack a list, hold null, or hold an empty
// list; the first two are written back as null and the last as [], so a list field keeps which
// of them it read. A list that is left out unless it holds elements is listed with
// platform::json::Omit::kWhenNothingInside.
//
// Threading: plain values.
#pragma once

#include <optional>
#include <vector>

namespace inkwell::ocr {

// nullopt when the answer had no list or null in its place.
template <class T>
using List = std::optional<std::vector<T>>;

}  // namespace inkwell::ocr
