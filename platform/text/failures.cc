/*
 * Puts the separator before each failure but the first; an empty span gives "".
 */
#include "platform/text/failures.h"

namespace platform::text {

std::string JoinFailures(std::span<const std::string> failures) {
  std::string joined;
  for (std::size_t i = 0; i < failures.size(); ++i) joined += (i > 0 ? "; " : "") + failures[i];
  return joined;
}

}  // namespace platform::text
