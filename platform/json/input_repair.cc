#include "platform/json/input_repair.h"

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::json::internal {
namespace {

// The value of the four hex digits at text[at], or nothing when they are not four hex digits.
std::optional<unsigned> HexQuad(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = platform::text::HexDigitValue(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

bool IsHighSurrogate(unsigned code) { return code >= 0xD800 && code <= 0xDBFF; }
bool IsLowSurrogate(unsigned code) { return code >= 0xDC00 && code <= 0xDFFF; }

class Repair {
 public:
  explicit Repair(std::string_view text) : text_(text) {}

  // The strings of the input, and the U+FFFD of the one being read.
  void StringOpened() {
    current_.bytes.clear();
    current_holds_bytes_ = false;
  }
  void StringClosed() {
    if (current_holds_bytes_) {
      current_.ordinal = strings_;
      out_.strings_with_bytes.push_back(std::move(current_));
    }
    ++strings_;
  }
  void ReplacementOfTheInput() { current_.bytes.emplace_back(); }
  // What the input held at [from, to): bytes that are not UTF-8, or a lone surrogate's escape.
  void ReplacementOfBytes(std::size_t from, std::size_t to) {
    current_.bytes.emplace_back(text_.substr(from, to - from));
    current_holds_bytes_ = true;
  }

  void Replace(std::size_t from, std::size_t to, std::string_view with) {
    out_.text.append(text_, flushed_, from - flushed_);
    out_.text += with;
    out_.replacements.push_back({from, to, with.size()});
    flushed_ = to;
  }

  std::optional<RepairedInput> Result() {
    if (out_.replacements.empty()) return std::nullopt;
    out_.text.append(text_, flushed_);
    return std::move(out_);
  }

 private:
  std::string_view text_;
  RepairedInput out_;
  std::size_t flushed_ = 0;
  std::size_t strings_ = 0;
  RepairedInput::StringWithBytes current_;
  bool current_holds_bytes_ = false;
};

}  // namespace

std::pair<std::size_t, std::size_t> RepairedInput::InputRange(std::size_t begin,
                                                              std::size_t end) const {
  // Walks both texts in step: between replacements a byte of one is a byte of the other.
  std::size_t input_begin = begin;
  std::size_t input_end = end;
  std::size_t repaired_at = 0;  // where the bytes before the next replacement start
  std::size_t input_at = 0;
  for (const Replacement& replaced : replacements) {
    const std::size_t repaired_from = repaired_at + (replaced.from - input_at);
    const std::size_t repaired_to = repaired_from + replaced.length;
    if (begin >= repaired_from) {
      input_begin = begin < repaired_to ? replaced.from : replaced.to + (begin - repaired_to);
    }
    if (end > repaired_from) {
      input_end = end <= repaired_to ? replaced.to : replaced.to + (end - repaired_to);
    }
    repaired_at = repaired_to;
    input_at = replaced.to;
  }
  return {input_begin, input_end};
}

std::optional<RepairedInput> RepairInput(std::string_view text) {
  Repair repair(text);
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const platform::text::Utf8Unit unit = platform::text::DecodeUtf8(text, i);
      if (!unit.valid) {
        repair.Replace(i, i + unit.length, platform::text::kReplacementCharacterUtf8);
        if (in_string) repair.ReplacementOfBytes(i, i + unit.length);
      } else if (in_string && unit.code == platform::text::kReplacementCharacter) {
        repair.ReplacementOfTheInput();
      }
      i += unit.length;
      continue;
    }
    if (c == '"') {
      in_string = !in_string;
      if (in_string) {
        repair.StringOpened();
      } else {
        repair.StringClosed();
      }
      ++i;
      continue;
    }
    if (!in_string || c != '\\') {
      ++i;
      continue;
    }
    // An escape inside a string: only \uXXXX of a surrogate may need rewriting.
    if (i + 1 >= text.size() || text[i + 1] != 'u') {
      i += 2;
      continue;
    }
    const std::optional<unsigned> code = HexQuad(text, i + 2);
    if (code == platform::text::kReplacementCharacter) repair.ReplacementOfTheInput();
    if (!code || !(IsHighSurrogate(*code) || IsLowSurrogate(*code))) {
      i += 2;
      continue;
    }
    if (IsHighSurrogate(*code) && i + 7 < text.size() && text[i + 6] == '\\' &&
        text[i + 7] == 'u') {
      const std::optional<unsigned> next = HexQuad(text, i + 8);
      if (next && IsLowSurrogate(*next)) {
        i += 12;
        continue;
      }
    }
    repair.Replace(i, i + 6, "\\ufffd");
    repair.ReplacementOfBytes(i, i + 6);
    i += 6;
  }
  return repair.Result();
}

void PutBytesBack(const RepairedInput::StringWithBytes& string, std::string& read) {
  const std::string_view replacement = platform::text::kReplacementCharacterUtf8;
  std::string restored;
  std::size_t copied = 0;
  std::size_t next = 0;  // the U+FFFD of `string` met next
  for (std::size_t at = read.find(replacement); at != std::string::npos;
       at = read.find(replacement, at + replacement.size())) {
    // Only a parser that read the string otherwise than the repair did gives more.
    if (next == string.bytes.size()) return;
    const std::string& bytes = string.bytes[next++];
    if (bytes.empty()) continue;
    restored.append(read, copied, at - copied);
    restored += bytes;
    copied = at + replacement.size();
  }
  if (next != string.bytes.size()) return;
  restored.append(read, copied);
  read = std::move(restored);
}

}  // namespace platform::json::internal
