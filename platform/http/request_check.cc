/*
 * Judges a request by its method, address, scheme and headers, in that order, and reports the
 * first fault as text. Names must be non-empty tokens, while header values and the address are
 * searched for the characters that would end a line early.
 */
#include "platform/http/request_check.h"

#include <algorithm>
#include <string_view>

#include "platform/text/ascii.h"

namespace platform::http {
namespace {

// The characters a method or a header name may hold: letters, digits and these marks.
bool IsTokenCharacter(char c) {
  if (text::IsAsciiAlphanumeric(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenCharacter);
}

bool BreaksHeaderLine(std::string_view value) {
  // The length 3 is given because the set ends in NUL; without it the view would stop before that
  // character and NUL would pass.
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasHttpScheme(std::string_view url) {
  return text::StartsWithIgnoringCase(url, "http://") ||
         text::StartsWithIgnoringCase(url, "https://");
}

}  // namespace

std::optional<std::string> FindRequestFault(const Request& request) {
  if (!IsToken(request.method)) return "invalid method \"" + request.method + "\"";
  if (BreaksHeaderLine(request.url) || request.url.find(' ') != std::string::npos) {
    return "invalid address: contains a space, a line break or NUL";
  }
  if (!HasHttpScheme(request.url)) return "unsupported scheme: only http and https are allowed";
  for (const Header& header : request.headers) {
    // The name is checked first, so the message about a bad value quotes only a valid name.
    if (!IsToken(header.name)) return "invalid header name \"" + header.name + "\"";
    if (BreaksHeaderLine(header.value)) {
      return "invalid value of header \"" + header.name + "\": contains a line break or NUL";
    }
  }
  return std::nullopt;
}

}  // namespace platform::http
