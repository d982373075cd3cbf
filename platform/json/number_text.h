// The JSON text of a double (internal to platform_json; the rule is stated in writer.h).
//
// Threading: pure function.
#pragma once

#include <string>

namespace platform::json::internal {

// Appends the text of `d`; false, with nothing appended, for NaN and the infinities.
bool AppendDouble(std::string& out, double d);

}  // namespace platform::json::internal
