/*
 * Hands URL parsing and percent decoding to the platform's HTTP layer and turns each failure text
 * into a core Error, which callers can wrap with context.
 */
#include "inkwell/core/url.h"

#include "platform/http/percent.h"

namespace inkwell::core {

tl::expected<Url, Error> ParseUrl(std::string_view text) {
  return platform::http::ParseUrl(text).map_error(
      [](std::string message) { return Error{std::move(message)}; });
}

tl::expected<std::string, Error> Unescape(std::string_view text, bool plus_is_blank) {
  using platform::http::PlusMeans;
  // "a+b" gives "a b" under kBlank and stays "a+b" under kPlus.
  return platform::http::PercentDecode(text, plus_is_blank ? PlusMeans::kBlank : PlusMeans::kPlus)
      .map_error([](std::string message) { return Error{std::move(message)}; });
}

}  // namespace inkwell::core
