// Query keys that many leaves send the same way: a key sent only when its flag is set, the
// paging pair and the page size.
#pragma once

#include <cstdint>
#include <string>

#include "confab/internal/cmdutil/leaf/leaf.h"

namespace confab::internal::cmdutil::leaf {

// Sets `key` only when `value` is non-empty.
Call& QueryUnlessEmpty(Call& call, const std::string& key, const std::string& value);

// page_type "1" with page_token (the token, or empty when neither a token nor a page above 0 was
// given), else page_type "0" with page: a given token wins over a page number.
Call& QueryPageOrToken(Call& call, std::int64_t page, const std::string& token);

// page_size: refused below 1; above `maximum` the command says so on its error stream and
// `maximum` is sent.
Status QueryPageSize(Call& call, const platform::cli::Command& cmd, std::int64_t page_size,
                     std::int64_t maximum);

}  // namespace confab::internal::cmdutil::leaf
