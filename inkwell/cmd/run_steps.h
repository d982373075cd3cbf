// The steps both recognition commands share around their one call: settings, the choice of
// image file or URL, reading the file, building the client, and printing the answer.
//
// Threading: runs on the thread that executes the command tree.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include <tl/expected.hpp>

#include "inkwell/cmd/settings.h"
#include "inkwell/core/error.h"
#include "inkwell/ocr/client.h"
#include "platform/cli/command.h"
#include "platform/json/writer.h"

namespace inkwell::cmd {

// The largest image file read. The service takes files of about 10 MB at most (its limit is the
// service's own); a file above this bound, or a device or pipe that never ends, is refused
// before anything is sent, with no more than the bound held in memory.
inline constexpr std::size_t kMaxImageBytes = std::size_t{32} << 20;

// What a command sends and what it sends it with. Exactly one of `base64` and `url` is set.
struct PreparedRun {
  ocr::Client client;
  std::string base64;  // the image file's bytes in base64, when --image was given
  std::string url;     // the --url text unchanged, when it was given
};

// Resolves the settings, then checks that exactly one of `image` (a file path) and `url` is
// given, then reads the file (at most kMaxImageBytes, of any kind). Settings are checked first,
// so a missing key is reported before the file is looked at. A file that cannot be read fails as
// "failed to read image file: " and "open <path>: <reason>" or "read <path>: <reason>" (for a
// file too large, "read <path>: more than 33554432 bytes"; for one that holds no bytes, such as
// an empty file or a pipe whose writer closed at once, "read <path>: file is empty", since a
// request with neither image nor address is no request); the path is in the one-line shown form
// of platform/text, as every file error shows it. The client takes the flags' bounds.
tl::expected<PreparedRun, core::Error> PrepareRun(const GlobalOptions& flags,
                                                  const std::string& image, const std::string& url);

// Prints the answer on the command's output stream: indented by two spaces, members in declared
// order, '<', '>' and '&' escaped, and a newline.
template <class Response>
platform::cli::Result PrintResponse(platform::cli::Command& command, const Response& response) {
  auto text = platform::json::Encode(
      response, {.layout = platform::json::Layout::kIndented, .escape_html = true});
  if (!text) return tl::unexpected(platform::cli::Error(text.error().message));
  command.out() << *text << '\n';
  return {};
}

// The command tree's form of an inkwell error.
inline platform::cli::Error ToCliError(core::Error error) {
  std::string message = error.message;
  return platform::cli::Error(std::move(message), std::move(error));
}

}  // namespace inkwell::cmd
