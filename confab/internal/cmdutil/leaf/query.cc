/*
 * Adds optional and paging query keys to a Call that the caller owns and has yet to send, leaving
 * the choice of values to the shared paging helpers.
 */
#include "confab/internal/cmdutil/leaf/query.h"

namespace confab::internal::cmdutil::leaf {

Call& QueryUnlessEmpty(Call& call, const std::string& key, const std::string& value) {
  return value.empty() ? call : call.Query(key, value);
}

Call& QueryPageOrToken(Call& call, std::int64_t page, const std::string& token) {
  // Page 2 without a token sends page_type=0 and page=2; token "abc" sends page_type=1 and
  // page_token=abc, whatever the page.
  auto [value, type] = ChoosePageOrToken(page, token);
  call.Query("page_type", std::int64_t{type});
  return call.Query(type == 1 ? "page_token" : "page", std::move(value));
}

Status QueryPageSize(Call& call, const platform::cli::Command& cmd, std::int64_t page_size,
                     std::int64_t maximum) {
  auto size = ClampingPageSize(cmd, page_size, maximum);
  if (!size) return tl::unexpected<exception::Error>(size.error());
  call.Query("page_size", *size);
  return {};
}

}  // namespace confab::internal::cmdutil::leaf
