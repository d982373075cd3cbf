/*
 * Composes the error for a word that names no subcommand, listing as suggestions the available
 * children whose names lie within a small edit distance of the word or begin with it.
 */
#include "platform/cli/suggest.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/cli/availability.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"

namespace platform::cli {
namespace {

constexpr std::size_t kSuggestionDistance = 2;

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::string left = text::ToAsciiLower(a);
  const std::string right = text::ToAsciiLower(b);
  std::vector<std::size_t> row(right.size() + 1);
  // Reaching the first j letters of `right` from an empty text takes j insertions.
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= left.size(); ++i) {
    // One row serves the whole table, so the upper-left value is saved here before row[j - 1]
    // overwrites it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= right.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitution = diagonal + (left[i - 1] == right[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[right.size()];
}

std::string UnknownCommandMessage(const Command& parent, std::string_view word) {
  std::string message = "unknown command " + platform::text::QuoteText(word) + " for " +
                        platform::text::QuoteText(parent.CommandPath());
  const std::string lowered_word = text::ToAsciiLower(word);
  std::string suggestions;
  for (const Command* child : parent.commands()) {
    if (!IsAvailable(*child)) continue;
    const std::string name = child->name();
    // The prefix test catches short beginnings that the distance misses: "a" is three edits from
    // "auth" but starts it.
    if (EditDistance(word, name) <= kSuggestionDistance ||
        text::ToAsciiLower(name).starts_with(lowered_word)) {
      suggestions += "\t" + name + "\n";
    }
  }
  if (!suggestions.empty()) message += "\n\nDid you mean this?\n" + suggestions;
  return message;
}

}  // namespace platform::cli
