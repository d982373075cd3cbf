#include "inkwell/cmd/run_steps.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "platform/fs/fs.h"
#include "platform/os/environment.h"

namespace inkwell::cmd {
namespace {

ocr::TransferBounds BoundsForThisRun() {
  ocr::TransferBounds bounds;
  const std::string text = platform::os::Environment(kTestBoundVariable);
  long long seconds = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (failure != std::errc{} || end != text.data() + text.size() || seconds < 1) return bounds;
  const std::chrono::seconds shorter{seconds};
  bounds.connect = std::min(bounds.connect, shorter);
  bounds.stall = std::min(bounds.stall, shorter);
  return bounds;
}

}  // namespace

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
  PreparedRun run{ocr::NewClient(std::move(config->endpoint), std::move(config->projectID),
                                 std::move(config->ak), std::move(config->sk),
                                 std::move(config->securityToken)),
                  {},
                  url};
  run.client.bounds = BoundsForThisRun();
  if (!image.empty()) {
    auto bytes = platform::fs::ReadFileAtMost(image, kMaxImageBytes);
    if (!bytes) {
      return tl::unexpected(core::Wrap("failed to read image file", {bytes.error().message}));
    }
    run.base64 = ocr::EncodeBase64(*bytes);
  }
  return run;
}

}  // namespace inkwell::cmd
