/*
 * Serves table blocks from two sources, split at the huge page size: the ordinary heap below it,
 * huge-page-aligned memory from it up. Both paths then populate the pages or count the block, as
 * the thread's flag says.
 */
#include "halyard/src/store/table_allocator.h"

#include <cstdlib>
#include <utility>

#include "platform/os/memory.h"

namespace halyard::store {

using platform::os::kHugePage;

namespace {

thread_local bool prefault_tables = false;
thread_local std::size_t blocks_made_unprefaulted = 0;

void populate_if_asked(void* block, std::size_t bytes) {
  if (prefault_tables) {
    platform::os::PopulateBlock(block, bytes);
  } else {
    ++blocks_made_unprefaulted;
  }
}

}  // namespace

// Keeps the earlier flag, so the end of a nested guard leaves the outer one in force.
TablePrefault::TablePrefault() : was_(std::exchange(prefault_tables, true)) {}
TablePrefault::~TablePrefault() { prefault_tables = was_; }

std::size_t unprefaulted_table_blocks() { return blocks_made_unprefaulted; }

void* allocate_table_block(std::size_t bytes) {
  if (bytes < kHugePage) {
    void* block = ::operator new(bytes);
    populate_if_asked(block, bytes);
    return block;
  }
  // Without this check, rounding a size near the maximum up could wrap to a small one.
  if (bytes > static_cast<std::size_t>(-1) - kHugePage) throw std::bad_alloc();
  const std::size_t rounded = platform::os::RoundUpToHugePages(bytes);
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
  // Only a hint: where the kernel offers no huge pages the table works the same, only slower.
  platform::os::AdviseHugePages(block, rounded);
  populate_if_asked(block, bytes);
  return block;
}

void free_table_block(void* block, std::size_t bytes) noexcept {
  // Must split at the same size as the allocation, since each source needs its own release.
  if (bytes < kHugePage) {
    ::operator delete(block);
  } else {
    std::free(block);
  }
}

}  // namespace halyard::store
