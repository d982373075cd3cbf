// The command name that redis.call reads from its first argument.
//
// Threading: pure function; the case table is made once per process.
#pragma once

#include <string>
#include <string_view>

namespace halyard::scripting {

// The bytes read as UTF-8 (each maximal invalid subsequence becomes U+FFFD) and upper-cased
// letter by letter: ASCII a to z become A to Z, other letters take their one-letter upper
// case form.
std::string upper_case_command_name(std::string_view bytes);

}  // namespace halyard::scripting
