// The quoted JSON text of a string (internal to platform_json; the rule is stated in writer.h).
//
// Threading: pure function.
#pragma once

#include <string>
#include <string_view>

namespace platform::json::internal {

void AppendQuoted(std::string& out, std::string_view text, bool escape_html);

}  // namespace platform::json::internal
