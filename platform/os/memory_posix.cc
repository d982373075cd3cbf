/*
 * Gets block memory from mmap, mremap and munmap. No size is stored here, so the caller passes
 * back the size last mapped or grown to. PopulateBlock and ResidentPages accept a range that
 * starts inside a page and round its start down for the system call.
 */
#include "platform/os/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace platform::os {

void AdviseHugePages(void* block, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void PopulateBlock(void* block, std::size_t bytes) noexcept {
  if (bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(block);
#ifdef MADV_POPULATE_WRITE
  // From the start of the block's first page: making a page changes none of its bytes.
  const std::uintptr_t start = first / page * page;
  if (madvise(reinterpret_cast<void*>(start), first + bytes - start, MADV_POPULATE_WRITE) == 0)
    return;
#endif
  // A kernel without it: a write to each page makes it.
  volatile char* const at = static_cast<char*>(block);
  // The steps count from the block, not from a page boundary, so the last page can be missed: with
  // 4096-byte pages, 4096 bytes starting 100 into a page get one write here, and the write to the
  // last byte reaches the second page.
  for (std::size_t offset = 0; offset < bytes; offset += page) at[offset] = 0;
  at[bytes - 1] = 0;
}

std::size_t ResidentPages(const void* block, std::size_t bytes) noexcept {
  if (bytes == 0) return 0;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = first / page * page;
  const std::size_t length = first + bytes - start;
  // One byte per page touched: 4096 bytes starting 100 into a 4096-byte page give length 4196,
  // hence 2 entries.
  std::vector<unsigned char> states((length + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(start), length, states.data()) != 0) return 0;
  std::size_t resident = 0;
  // Only the lowest bit of each entry is defined by mincore.
  for (const unsigned char state : states) resident += state & 1u;
  return resident;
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
