// Script names: the SHA-1 digest of a script's bytes exactly as given, written as 40
// lower-case hexadecimal digits, most significant nibble of each byte first.
//
// Threading: pure function.
#pragma once

#include <string>
#include <string_view>

namespace halyard::scripting {

std::string script_sha1_hex(std::string_view script);

}  // namespace halyard::scripting
