#include <cstdint>
#include <string>

#include "halyard/src/store/table_allocator.h"
#include "halyard/tests/store/test_store.h"
#include "platform/os/memory.h"

namespace halyard::store::testing {
namespace {

TEST(TableAllocatorTest, LargeBlocksSitOnHugePageBoundaries) {
  using platform::os::kHugePage;
  for (const std::size_t bytes : {kHugePage, kHugePage + 1, 3 * kHugePage + 17}) {
    SCOPED_TRACE(bytes);
    void* block = allocate_table_block(bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePage, 0u);
    static_cast<char*>(block)[bytes - 1] = 1;
    free_table_block(block, bytes);
  }
  void* small = allocate_table_block(64);
  free_table_block(small, 64);
}

TEST(TableAllocatorTest, KeyMapGrowsPastHugePagesAndKeepsEveryKey) {
  Store store;
  constexpr int kKeys = 150000;  // a table of more than 2 MiB
  for (int n = 0; n < kKeys; ++n) store.set("key:" + std::to_string(n), Bytes(std::to_string(n)));
  for (int n = 0; n < kKeys; n += 997) {
    EXPECT_EQ(text(store.get("key:" + std::to_string(n)).value()), std::to_string(n));
  }
  EXPECT_EQ(raw_size(store), static_cast<std::size_t>(kKeys));
}

}  // namespace
}  // namespace halyard::store::testing
