// Text forms shared by the parser's messages and help: list values, trimming. Values in
// messages are quoted by platform/text/quote.h.
//
// Threading: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::cli {

// Items joined by commas inside square brackets: "[a,b]", "[]".
std::string ListText(const std::vector<std::string>& items);

// The text without the white space (platform/text/white_space.h) at its end.
std::string TrimRight(std::string_view text);

}  // namespace platform::cli
