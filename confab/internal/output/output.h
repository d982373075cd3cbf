// Everything the program shows on its own account: the JSON envelope of a command's result, and
// informational and error lines.
//
// The envelope is {"trace_id", "message", "data", "hints"} in that order, each left out when
// empty except "data", which is always written: the result decoded when it is a JSON object (or
// the text null), else the result text itself as a JSON string. It is written with '<', '>' and
// '&' as they are, compact on one line unless the root's "format" flag is "json-pretty"
// (indented by two spaces), and followed by one newline on the command's output stream. Output
// options shape the result first, in the order given.
//
// Threading: runs on the command's flow.
#pragma once

#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"
#include "confab/internal/utils/utils.h"
#include "platform/cli/command.h"
#include "platform/text/quote.h"

namespace confab::internal::output {

// What output options work on.
struct optionsMsg {
  const platform::cli::Command* cmd = nullptr;
  std::string data;
  std::string traceId;
  std::string message;
  std::optional<std::vector<std::string>> hints;
};

using Option = std::function<void(optionsMsg&)>;

// With the root's "compact" switch on: no trace id and no message, and only the listed fields of
// the data (all of it for an empty list).
Option WithCompact(std::vector<std::string> fields);
Option WithConvert(std::map<std::string, utils::FieldConverter> converters);
// The hints become `hints` of the data, when given.
Option WithHints(std::function<std::vector<std::string>(const std::string&)> hints);
// Deletes the member `field` of a data object that has it; for "filter_field", also every
// member named in its comma-separated text.
Option WithMetaFieldFilter(std::string field);
// Deletes every "total_count" when the top-level one is the number 0.
Option WithTotalCountLogic();
// Keeps only the "open_id" members when the data's "users" array has exactly one element.
Option WithContactSearchLogic();

void FormatPrint(const platform::cli::Command& cmd, const std::string& trace_id,
                 const std::string& message, const std::string& data,
                 const std::vector<Option>& options = {});

// The root's "format" flag; "json" when it is missing, unreadable or empty.
std::string GetFormat(const platform::cli::Command& cmd);

// The formatted text and a newline on the command's output stream, or on standard output
// without a command. Each argument is a one-line field (a name, a code, an id, an address, a
// status, a path): it may hold a service's or a user's words, so it is inserted in platform/text's
// one-line shown form (controls, line breaks and bytes that are not UTF-8 written as escapes),
// and no value can forge a line that reads as the program's own ("  AccessToken:  valid"). The
// plain-text lines print no multi-line text of a service; the format is the program's own.
template <class... Args>
void PrintInfof(const platform::cli::Command* cmd, std::string_view format, const Args&... args) {
  std::ostream& out = cmd != nullptr ? cmd->out() : std::cout;
  out << exception::FormatArgs(format, {exception::FormatArg(platform::text::EscapeControlsInLine(
                                           exception::FormatArg(args).text()))...})
      << "\n";
}

// Nothing when everything printed so far reached standard output and standard error; else
// the first failed write ("write standard output: No space left on device"). A command whose
// later work is worthless unless a line was seen (the sign-in address) asks before going on.
tl::expected<void, exception::Error> CheckPrinted(const platform::cli::Command* cmd);

// "Error: ", the formatted text and a newline on the command's error stream, or on standard
// output without a command. The text is an error's message, which may run over several lines
// of the program's own and quotes outside words in their one-line shown form already: as the
// command tree's "Error:" line, it is shown with its controls and bytes that are not UTF-8
// escaped (platform/text's EscapeControls) and its line feeds kept.
template <class... Args>
void PrintErrorf(const platform::cli::Command* cmd, std::string_view format, const Args&... args) {
  std::ostream& out = cmd != nullptr ? cmd->err() : std::cout;
  out << "Error: " << platform::text::EscapeControls(exception::Format(format, args...)) << "\n";
}

}  // namespace confab::internal::output
