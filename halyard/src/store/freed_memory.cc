/*
 * Makes one platform call per process, through a static initialised once even when threads race.
 */
#include "halyard/src/store/freed_memory.h"

#include "platform/os/freed_memory.h"

namespace halyard::store {

void merge_small_blocks_when_freed() noexcept {
  [[maybe_unused]] static const bool done = [] {
    platform::os::MergeSmallBlocksWhenFreed();
    return true;
  }();
}

}  // namespace halyard::store
