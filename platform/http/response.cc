/*
 * Finds a header by name in any case; the first match wins, and a missing header reads as empty.
 */
#include <algorithm>

#include "platform/http/http.h"
#include "platform/text/ascii.h"

namespace platform::http {

std::string Response::HeaderValue(std::string_view name) const {
  auto found = std::find_if(headers.begin(), headers.end(), [name](const Header& header) {
    return text::EqualIgnoringCase(header.name, name);
  });
  return found == headers.end() ? std::string() : found->value;
}

}  // namespace platform::http
