#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/system_error.h"
#include "platform/fs/write_all.h"

namespace platform::fs {
namespace {

tl::expected<void, ReplaceError> Fail(ReplaceStep step, Error error, std::string temp_path = {}) {
  return tl::unexpected(ReplaceError{step, std::move(error), std::move(temp_path)});
}

// The fault the test seam asks for at `step`, or 0.
int FaultAt(const ReplaceFault& fault, ReplaceStep step) { return fault ? fault(step) : 0; }

// Owns the temporary file until it has taken the target's place: on every other way out its
// descriptor is closed and its name removed.
class TempFile {
 public:
  TempFile(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    CloseQuietly();
    if (!renamed_) ::unlink(path_.c_str());
  }

  const std::string& path() const { return path_; }
  int descriptor() const { return descriptor_; }
  void CloseQuietly() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }
  // Close whose failure is reported; the descriptor is gone either way.
  int Close() {
    int result = ::close(descriptor_);
    descriptor_ = -1;
    return result;
  }
  void MarkRenamed() { renamed_ = true; }

 private:
  std::string path_;
  int descriptor_;
  bool renamed_ = false;
};

}  // namespace

tl::expected<void, ReplaceError> ReplaceFile(const std::string& path, std::string_view bytes,
                                             mode_t mode, const ReplaceFault& fault,
                                             const std::optional<TempName>& temp_name) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  const TempName naming = temp_name.value_or(TempName{"." + name + "-", ".tmp"});
  std::string pattern = folder + naming.prefix + "XXXXXX" + naming.suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (int injected = FaultAt(fault, ReplaceStep::kCreate)) {
    return Fail(ReplaceStep::kCreate, SystemError(injected, "create temp file in", folder));
  }
  int descriptor = RetryOnInterrupt([&] {
    return ::mkostemps(buffer.data(), static_cast<int>(naming.suffix.size()), O_CLOEXEC);
  });
  if (descriptor < 0) {
    return Fail(ReplaceStep::kCreate, SystemError(errno, "create temp file", pattern));
  }
  TempFile temp(std::string(buffer.data()), descriptor);
  if (::fchmod(temp.descriptor(), mode) != 0) {
    return Fail(ReplaceStep::kCreate, SystemError(errno, "chmod", temp.path()), temp.path());
  }

  if (int injected = FaultAt(fault, ReplaceStep::kWrite)) {
    (void)WriteAll(temp.descriptor(), bytes.substr(0, bytes.size() / 2), temp.path());
    return Fail(ReplaceStep::kWrite, SystemError(injected, "write", temp.path()), temp.path());
  }
  if (auto written = WriteAll(temp.descriptor(), bytes, temp.path()); !written) {
    return Fail(ReplaceStep::kWrite, written.error(), temp.path());
  }

  int sync_error = FaultAt(fault, ReplaceStep::kSync);
  if (sync_error == 0 && RetryOnInterrupt([&] { return ::fsync(temp.descriptor()); }) != 0) {
    sync_error = errno;
  }
  if (sync_error != 0) {
    return Fail(ReplaceStep::kSync, SystemError(sync_error, "sync", temp.path()), temp.path());
  }

  int close_error = FaultAt(fault, ReplaceStep::kClose);
  if (close_error != 0) {
    temp.CloseQuietly();
  } else if (temp.Close() != 0) {
    close_error = errno;
  }
  if (close_error != 0) {
    return Fail(ReplaceStep::kClose, SystemError(close_error, "close", temp.path()), temp.path());
  }

  int rename_error = FaultAt(fault, ReplaceStep::kRename);
  if (rename_error == 0 && std::rename(temp.path().c_str(), path.c_str()) != 0) {
    rename_error = errno;
  }
  if (rename_error != 0) {
    return Fail(ReplaceStep::kRename,
                SystemError(rename_error, "rename " + temp.path() + " to", path), temp.path());
  }
  temp.MarkRenamed();
  return {};
}

}  // namespace platform::fs
