// The command name that redis.call reads from its first argument.
//
// Threading: pure function.
#pragma once

#include <string>
#include <string_view>

namespace halyard::scripting {

// The bytes read as UTF-8 (each maximal invalid subsequence becomes U+FFFD) and upper-cased
// by the full Unicode case mapping, code point by code point: ASCII a to z become A to Z, and a
// letter whose upper case is several letters becomes all of them ("aßb" gives "ASSB").
std::string upper_case_command_name(std::string_view bytes);

}  // namespace halyard::scripting
