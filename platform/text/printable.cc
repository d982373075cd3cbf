#include "platform/text/printable.h"

#include <algorithm>

#include "platform/text/printable_table.h"

namespace platform::text {

bool IsPrintable(char32_t code) {
  if (code < 0x80) return code >= 0x20 && code < 0x7F;
  const auto ranges = internal::PrintableRanges();
  // The first range that ends at or after `code`; it holds `code` when it also starts before.
  const auto range =
      std::lower_bound(ranges.begin(), ranges.end(), code,
                       [](const internal::CodeRange& r, char32_t c) { return r.last < c; });
  return range != ranges.end() && range->first <= code;
}

}  // namespace platform::text
