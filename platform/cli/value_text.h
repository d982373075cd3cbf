// Text forms shared by the parser's messages and help: quoting, list values, trimming.
//
// Threading: pure functions.
#ifndef PLATFORM_CLI_VALUE_TEXT_H_
#define PLATFORM_CLI_VALUE_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform::cli {

// The text in double quotes; quotes, backslashes, control characters and bytes that are not
// valid UTF-8 are written as backslash escapes, other characters as they are.
std::string QuoteText(std::string_view text);

// Items joined by commas inside square brackets: "[a,b]", "[]".
std::string ListText(const std::vector<std::string>& items);

// The text without the white space at its end.
std::string TrimRight(std::string_view text);

}  // namespace platform::cli

#endif  // PLATFORM_CLI_VALUE_TEXT_H_
