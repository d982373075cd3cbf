/*
 * Builds text forms as owned strings; list items are copied unquoted, so {"a", "", "c"} gives
 * "[a,,c]" and an empty list "[]".
 */
#include "platform/cli/value_text.h"

#include "platform/text/white_space.h"

namespace platform::cli {

std::string ListText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  out += ']';
  return out;
}

std::string TrimRight(std::string_view text) {
  return std::string(platform::text::TrimTrailingWhiteSpace(text));
}

}  // namespace platform::cli
