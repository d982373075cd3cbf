#include "platform/os/memory.h"

#include <sys/mman.h>

namespace platform::os {

void AdviseHugePages(void* block, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void* MapBlock(std::size_t bytes) noexcept {
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  AdviseHugePages(mapped, bytes);
  return mapped;
}

void* GrowBlock(void* block, std::size_t old_bytes, std::size_t bytes) noexcept {
  void* mapped = ::mremap(block, old_bytes, bytes, MREMAP_MAYMOVE);
  if (mapped == MAP_FAILED) return nullptr;
  AdviseHugePages(mapped, bytes);
  return mapped;
}

void UnmapBlock(void* block, std::size_t bytes) noexcept { ::munmap(block, bytes); }

}  // namespace platform::os
