// Absolute http and https URLs split into the parts a signed request needs: the host as sent in
// the Host header, the path both as written (what goes on the wire) and decoded (what is
// signed), and the query as written.
//
// Threading: plain values and pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "inkwell/core/error.h"

namespace inkwell::core {

struct Url {
  std::string scheme;     // lower-case, "https" or "http" and the like
  std::string host;       // host name or address, with ":port" when the URL names a port
  std::string raw_path;   // the path as written, escapes kept; empty when the URL has none
  std::string path;       // raw_path with its percent escapes decoded
  std::string raw_query;  // the text after "?", without it; empty when there is none

  // The URL as it is sent: scheme, "://", host, raw path and, when not empty, "?" and query.
  // A fragment is never part of it.
  std::string String() const;
};

// Splits an absolute URL. Fails on control characters, a missing scheme or host, a host with
// characters a host cannot hold, a port that is not all digits, and a malformed escape in the
// path.
tl::expected<Url, Error> ParseUrl(std::string_view text);

// Decodes every "%" and two hexadecimal digits to its byte; with `plus_is_blank` a "+" becomes
// a blank. Fails on a "%" not followed by two hexadecimal digits.
tl::expected<std::string, Error> Unescape(std::string_view text, bool plus_is_blank);

}  // namespace inkwell::core
