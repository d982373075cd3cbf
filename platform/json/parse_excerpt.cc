#include "platform/json/parse_excerpt.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/text/quote.h"

namespace platform::json::internal {
namespace {

constexpr std::string_view kLastRead = "last read: '";

bool IsWrittenAsCode(unsigned char byte) { return byte <= 0x1F; }

// The parser's own form of a byte of its token: "<U+001B>" for the bytes up to 0x1F.
void AppendTokenByte(std::string& out, unsigned char byte) {
  if (!IsWrittenAsCode(byte)) {
    out += static_cast<char>(byte);
    return;
  }
  char code[9];
  std::snprintf(code, sizeof code, "<U+%.4X>", static_cast<unsigned>(byte));
  out += code;
}

// How many bytes before `end` of `read` the parser's form `token` stands for, or nothing when
// no run of bytes ending there has that form.
std::optional<std::size_t> TokenLength(std::string_view read, std::size_t end,
                                       std::string_view token) {
  std::size_t written = 0;
  std::size_t bytes = 0;
  while (written < token.size() && bytes < end) {
    ++bytes;
    written += IsWrittenAsCode(static_cast<unsigned char>(read[end - bytes])) ? 8 : 1;
  }
  if (written != token.size()) return std::nullopt;
  std::string form;
  for (std::size_t at = end - bytes; at < end; ++at) {
    AppendTokenByte(form, static_cast<unsigned char>(read[at]));
  }
  if (form != token) return std::nullopt;
  return bytes;
}

}  // namespace

std::string WithInputExcerpt(std::string message, std::string_view token, std::size_t end,
                             std::string_view input, const std::optional<RepairedInput>& repaired) {
  const std::string quoted = std::string(kLastRead) + std::string(token) + "'";
  const std::size_t at = message.rfind(quoted);
  const std::string_view read = repaired ? std::string_view(repaired->text) : input;
  end = std::min(end, read.size());
  const std::optional<std::size_t> length = TokenLength(read, end, token);
  if (at == std::string::npos || !length) return text::EscapeControlsInLine(message);

  std::size_t begin = end - *length;
  if (repaired) std::tie(begin, end) = repaired->InputRange(begin, end);
  std::string excerpt;
  for (std::size_t i = begin; i < end; ++i) {
    AppendTokenByte(excerpt, static_cast<unsigned char>(input[i]));
  }
  const std::size_t token_at = at + kLastRead.size();
  return text::EscapeControlsInLine(message.substr(0, token_at)) +
         text::EscapeControlsInLine(excerpt) +
         text::EscapeControlsInLine(message.substr(token_at + token.size()));
}

}  // namespace platform::json::internal
