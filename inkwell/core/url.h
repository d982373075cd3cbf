// Absolute http and https URLs split into the parts a signed request needs: the host as sent in
// the Host header, the path both as written (what goes on the wire) and decoded (what is
// signed), and the query as written. The rules and their texts are the platform's URL parse;
// this layer gives them as inkwell errors.
//
// Threading: plain values and pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "inkwell/core/error.h"
#include "platform/http/url.h"

namespace inkwell::core {

using Url = platform::http::Url;

// Splits an absolute URL. Fails on control characters, a missing scheme or host, a host with
// characters a host cannot hold, a port that is not all digits, and a malformed escape in the
// path.
tl::expected<Url, Error> ParseUrl(std::string_view text);

// Decodes every "%" and two hexadecimal digits to its byte; with `plus_is_blank` a "+" becomes
// a blank. Fails on a "%" not followed by two hexadecimal digits.
tl::expected<std::string, Error> Unescape(std::string_view text, bool plus_is_blank);

}  // namespace inkwell::core
