#include <algorithm>

#include "platform/http/ascii.h"
#include "platform/http/http.h"

namespace platform::http {

std::string Response::HeaderValue(std::string_view name) const {
  auto found = std::find_if(headers.begin(), headers.end(), [name](const Header& header) {
    return EqualIgnoringCase(header.name, name);
  });
  return found == headers.end() ? std::string() : found->value;
}

}  // namespace platform::http
