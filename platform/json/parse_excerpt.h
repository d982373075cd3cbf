// The excerpt of the input that a parse error quotes ("...; last read: '<excerpt>'"), made from
// the input's own bytes (internal to platform_json). The parser underneath reads the repaired
// text (input_repair.h) and writes each byte up to 0x1F of its last token as "<U+001B>" and
// every other byte raw; the excerpt keeps that form for those bytes and shows the rest in the
// one-line shown form of platform/text, so a parse error of any answer reads as text: DEL, the
// C1 controls and bytes that are not UTF-8 come out as escapes (`\x7f`, `\u009b`, `\xff`), never
// raw and never as U+FFFD.
//
// Threading: pure function.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/input_repair.h"

namespace platform::json::internal {

// `message` with its quoted last token, `token`, which ends before byte `end` of the text the
// parser read, replaced by the excerpt of the same bytes of `input`. A message that does not
// quote the token as expected is shown in the one-line shown form as a whole.
std::string WithInputExcerpt(std::string message, std::string_view token, std::size_t end,
                             std::string_view input, const std::optional<RepairedInput>& repaired);

}  // namespace platform::json::internal
