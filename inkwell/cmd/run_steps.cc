#include "inkwell/cmd/run_steps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace inkwell::cmd {
namespace {

core::Error FileError(std::string_view action, const std::string& path, int error_number) {
  return core::Error{std::string(action) + " " + path + ": " + std::strerror(error_number)};
}

}  // namespace

tl::expected<std::string, core::Error> ReadWholeFile(const std::string& path) {
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return tl::unexpected(FileError("open", path, errno));
  std::string data;
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    data.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return tl::unexpected(FileError("read", path, errno));
  return data;
}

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
  if (!image.empty()) {
    auto bytes = ReadWholeFile(image);
    if (!bytes) return tl::unexpected(core::Wrap("failed to read image file", bytes.error()));
    run.base64 = ocr::EncodeBase64(*bytes);
  }
  return run;
}

}  // namespace inkwell::cmd
