#include "platform/os/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform::os {
namespace {

// Waits until `descriptor` takes more bytes; 0, or the error number of a failed wait.
int WaitUntilWritable(int descriptor) {
  pollfd watched{descriptor, POLLOUT, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, -1);
    if (ready >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

tl::expected<void, int> WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A closed reader or a broken descriptor shows in the next write's own error.
        if (int failed = WaitUntilWritable(descriptor); failed != 0) return tl::unexpected(failed);
        continue;
      }
      return tl::unexpected(errno);
    }
    if (written == 0) return tl::unexpected(0);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace platform::os
