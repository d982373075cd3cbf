#include "platform/os/freed_memory.h"

// Any library header defines __GLIBC__ where the C library is the one that has the setting.
#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::os {

void MergeSmallBlocksWhenFreed() noexcept {
#if defined(__GLIBC__)
  // The largest block kept on the lists of freed small blocks: none. Set once: each setting
  // merges what the main arena's lists hold then, under its lock.
  [[maybe_unused]] static const bool set = mallopt(M_MXFAST, 0) != 0;
#endif
}

}  // namespace platform::os
