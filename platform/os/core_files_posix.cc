/*
 * Sets the process's core file size limit to zero, returning a failure as an error with context.
 */
#include <sys/resource.h>

#include <cerrno>

#include "platform/os/os.h"
#include "platform/os/system_error.h"

namespace platform::os {

tl::expected<void, Error> DisableCoreFiles() {
  // Zeroing the hard limit too keeps an unprivileged process from raising it again.
  const rlimit none{0, 0};
  if (setrlimit(RLIMIT_CORE, &none) != 0) {
    return tl::unexpected(SystemError(errno, "set core file limit"));
  }
  return {};
}

}  // namespace platform::os
