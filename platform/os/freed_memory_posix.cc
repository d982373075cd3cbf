#include "platform/os/freed_memory.h"

// Any library header defines __GLIBC__ where the C library is the one that has the call.
#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::os {

void GiveBackFreedMemory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace platform::os
