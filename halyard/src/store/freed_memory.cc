#include "halyard/src/store/freed_memory.h"

#include <atomic>

#include "platform/os/freed_memory.h"

namespace halyard::store {
namespace {

std::atomic<std::size_t> freed_since_merge{0};

}  // namespace

void count_freed_elements(std::size_t elements) noexcept {
  const std::size_t before = freed_since_merge.fetch_add(elements, std::memory_order_relaxed);
  if (before + elements < kMergeEvery) return;
  // Two threads that both cross the mark merge twice, which costs a little and breaks nothing.
  freed_since_merge.store(0, std::memory_order_relaxed);
  platform::os::GiveBackFreedMemory();
}

}  // namespace halyard::store
