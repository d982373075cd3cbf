// The default name of ReplaceFile's temporary file, and the way back from such a name to the
// file it was made for. Internal to platform/fs.
//
// Threading: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"
#include "platform/text/ascii.h"

namespace platform::fs {

// The random part that the system's unique-name call fills in: six letters or digits.
inline constexpr std::string_view kUniquePart = "XXXXXX";

// "." + name + "-", then the random part, then ".tmp".
inline TempName DefaultTempName(std::string_view file_name) {
  return TempName{"." + std::string(file_name) + "-", ".tmp"};
}

// The name of the file that `entry` is a default temporary name of, or nothing.
inline std::optional<std::string_view> DefaultTempTarget(std::string_view entry) {
  constexpr std::string_view kSuffix = ".tmp";
  const std::size_t fixed = 2 + kUniquePart.size() + kSuffix.size();  // ".", "-", part, suffix
  if (entry.size() <= fixed || !entry.starts_with('.') || !entry.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view unique =
      entry.substr(entry.size() - kSuffix.size() - kUniquePart.size(), kUniquePart.size());
  for (char c : unique) {
    if (!text::IsAsciiAlphanumeric(c)) return std::nullopt;
  }
  const std::size_t name_end = entry.size() - kSuffix.size() - kUniquePart.size() - 1;
  if (entry[name_end] != '-') return std::nullopt;
  return entry.substr(1, name_end - 1);
}

}  // namespace platform::fs
