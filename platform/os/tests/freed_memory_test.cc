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

// Small blocks made on one thread and freed on another are merged as they are freed, whichever
// thread's arena they belong to: none waits on a list for a later merge of the whole pile.
TEST(FreedMemoryTest, SmallBlocksAreMergedAsTheyAreFreed) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the lists of freed small blocks are the system allocator's own";
#else
  MergeSmallBlocksWhenFreed();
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
  EXPECT_EQ(mallinfo2().smblks, 0u) << "freed small blocks wait on the lists";
  for (void* block : keep) std::free(block);
#endif
}

}  // namespace
}  // namespace platform::os
