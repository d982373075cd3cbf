/*
 * Checks the allocator behind the store's tables: where large blocks are placed, whether a
 * prefaulted block is resident at once, and whether a key map that outgrows a huge page still
 * holds its keys.
 */
#include <cstdint>
#include <string>

#include <unistd.h>

#include "halyard/src/store/table_allocator.h"
#include "halyard/tests/store/test_store.h"
#include "platform/os/memory.h"

namespace halyard::store::testing {
namespace {

TEST(TableAllocatorTest, LargeBlocksSitOnHugePageBoundaries) {
  using platform::os::kHugePage;
  // Exactly one huge page, one byte more, and several pages with a ragged tail.
  for (const std::size_t bytes : {kHugePage, kHugePage + 1, 3 * kHugePage + 17}) {
    SCOPED_TRACE(bytes);
    void* block = allocate_table_block(bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePage, 0u);
    // Writing the last byte shows the block is usable over its full length.
    static_cast<char*>(block)[bytes - 1] = 1;
    free_table_block(block, bytes);
  }
  void* small = allocate_table_block(64);
  free_table_block(small, 64);
}

// A table block made while a TablePrefault lives is in memory before anything touches it, so
// that filling it later takes no page faults.
TEST(TableAllocatorTest, APrefaultedBlockIsInMemoryAtOnce) {
  using platform::os::kHugePage;
  for (const std::size_t bytes : {std::size_t{40000}, 3 * kHugePage + 17}) {
    SCOPED_TRACE(bytes);
    void* block = nullptr;
    {
      const TablePrefault prefault;
      block = allocate_table_block(bytes);
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    // Counts the pages the block overlaps: its end rounded up less its start rounded down. With
    // 4096-byte pages, 40000 bytes starting at 4000 give 48095 / 4096 - 0 = 11, though 10 pages
    // could hold that many bytes.
    const std::size_t touched = (start + bytes + page - 1) / page - start / page;
    EXPECT_EQ(platform::os::ResidentPages(block, bytes), touched);
    free_table_block(block, bytes);
  }
}

TEST(TableAllocatorTest, KeyMapGrowsPastHugePagesAndKeepsEveryKey) {
  Store store;
  constexpr int kKeys = 150000;  // a table of more than 2 MiB
  for (int n = 0; n < kKeys; ++n) store.set("key:" + std::to_string(n), Bytes(std::to_string(n)));
  // Reads a sample of 151 keys; the size check below covers lost or doubled ones.
  for (int n = 0; n < kKeys; n += 997) {
    EXPECT_EQ(text(store.get("key:" + std::to_string(n)).value()), std::to_string(n));
  }
  EXPECT_EQ(raw_size(store), static_cast<std::size_t>(kKeys));
}

}  // namespace
}  // namespace halyard::store::testing
