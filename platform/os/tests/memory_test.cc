#include "platform/os/memory.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace platform::os {
namespace {

TEST(MemoryTest, SizesRoundUpToWholeHugePages) {
  struct Case {
    std::size_t bytes;
    std::size_t rounded;
  };
  for (const Case& c :
       {Case{0, 0}, Case{1, kHugePage}, Case{kHugePage, kHugePage},
        Case{kHugePage + 1, 2 * kHugePage}, Case{3 * kHugePage - 1, 3 * kHugePage}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(RoundUpToHugePages(c.bytes), c.rounded);
  }
}

// A mapped block keeps every byte written to it while it grows, also when it has to move.
TEST(MemoryTest, AGrownBlockKeepsItsContent) {
  std::size_t size = kHugePage;
  auto* block = static_cast<unsigned char*>(MapBlock(size));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[size - 1], 0);
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
  // A second mapping right after the first makes a growth in place less likely.
  void* neighbour = MapBlock(kHugePage);
  ASSERT_NE(neighbour, nullptr);
  for (const std::size_t next : {2 * kHugePage, 8 * kHugePage}) {
    SCOPED_TRACE(next);
    block = static_cast<unsigned char*>(GrowBlock(block, size, next));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < kHugePage; ++i) {
      ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << i;
    }
    block[next - 1] = 1;
    size = next;
  }
  UnmapBlock(neighbour, kHugePage);
  UnmapBlock(block, size);
}

// A populated block is in memory before anything writes to it, and reads as written after.
TEST(MemoryTest, APopulatedBlockHasEveryPageInMemory) {
  const std::size_t bytes = 3 * kHugePage;
  auto* block = static_cast<unsigned char*>(MapBlock(bytes));
  ASSERT_NE(block, nullptr);
  const std::size_t pages = bytes / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_LT(ResidentPages(block, bytes), pages) << "a fresh block is made on first touch";
  PopulateBlock(block + 100, bytes - 200);
  EXPECT_EQ(ResidentPages(block, bytes), pages);
  block[bytes / 2] = 9;
  EXPECT_EQ(block[bytes / 2], 9);
  UnmapBlock(block, bytes);
}

TEST(MemoryTest, ABlockTheSystemCannotGiveIsRefused) {
  EXPECT_EQ(MapBlock(static_cast<std::size_t>(-1) / 2), nullptr);
}

}  // namespace
}  // namespace platform::os
