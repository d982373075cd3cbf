/*
 * Turns the settings flags and the choice of input into a client plus the one input to send. The
 * file is read only after the checks on settings and input have passed, and a failure at any point
 * gives an error, not a half-filled run.
 */
#include "inkwell/cmd/run_steps.h"

#include <utility>

#include "platform/fs/fs.h"
#include "platform/text/quote.h"

namespace inkwell::cmd {

tl::expected<PreparedRun, core::Error> PrepareRun(const GlobalOptions& flags,
                                                  const std::string& image,
                                                  const std::string& url) {
  auto config = resolveConfig(flags);
  if (!config) return tl::unexpected(config.error());
  if (image.empty() && url.empty()) {
    return tl::unexpected(core::Error{"either --image or --url is required"});
  }
  if (!image.empty() && !url.empty()) {
    return tl::unexpected(core::Error{"--image and --url are mutually exclusive"});
  }
  // The settings are not needed again, so they are moved into the client; url is already empty
  // here when an image was named.
  PreparedRun run{ocr::NewClient(std::move(config->endpoint), std::move(config->projectID),
                                 std::move(config->ak), std::move(config->sk),
                                 std::move(config->securityToken)),
                  {},
                  url};
  run.client.bounds = flags.bounds;
  if (!image.empty()) {
    // The bound counts raw bytes. Base64 writes 4 characters for 3 bytes, so a file at the bound
    // grows to about 44.7 million characters.
    auto bytes = platform::fs::ReadFileAtMost(image, kMaxImageBytes);
    if (!bytes) {
      return tl::unexpected(core::Wrap("failed to read image file", {bytes.error().message}));
    }
    if (bytes->empty()) {
      return tl::unexpected(
          core::Wrap("failed to read image file",
                     {"read " + platform::text::EscapeControlsInLine(image) + ": file is empty"}));
    }
    run.base64 = ocr::EncodeBase64(*bytes);
  }
  return run;
}

}  // namespace inkwell::cmd
