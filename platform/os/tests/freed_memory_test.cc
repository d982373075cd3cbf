#include "platform/os/freed_memory.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::os {
namespace {

// Small blocks made on one thread and freed on another stay on the allocator's lists of freed
// small blocks until a merge; the call merges them, whichever thread's arena they belong to.
TEST(FreedMemoryTest, TheFreedSmallBlocksOfEveryArenaAreMerged) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the lists of freed small blocks are the system allocator's own";
#else
  constexpr std::size_t kBlocks = 200000;
  std::vector<void*> blocks(kBlocks);
  std::vector<void*> keep(kBlocks);
  std::thread maker([&] {
    // Every other block stays, so the freed ones have no free neighbour to merge with at once.
    for (std::size_t i = 0; i < kBlocks; ++i) {
      blocks[i] = std::malloc(24);
      keep[i] = std::malloc(24);
    }
  });
  maker.join();
  for (void* block : blocks) std::free(block);
  ASSERT_GT(mallinfo2().smblks, kBlocks / 2) << "the frees wait on the lists";
  GiveBackFreedMemory();
  EXPECT_LT(mallinfo2().smblks, kBlocks / 100);
  for (void* block : keep) std::free(block);
#endif
}

}  // namespace
}  // namespace platform::os
