/*
 * Checks that a Bytes keeps arbitrary bytes, shares one buffer among its copies and orders by
 * unsigned byte value, then that a hash map keyed by it can be searched with a plain view. Sharing
 * is tested first by comparing pointers on one thread, then by copying and dropping on several at
 * once.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"

namespace halyard::store {
namespace {

TEST(BytesTest, HoldsAnyBytes) {
  // The length is given because the literal starts with a NUL, where a plain C string would end.
  const std::string binary("\0\xFF\x01z", 4);
  const Bytes bytes(binary);
  EXPECT_EQ(bytes.size(), 4u);
  EXPECT_EQ(bytes.view(), binary);
  EXPECT_TRUE(Bytes().empty());
  EXPECT_TRUE(Bytes("").empty());
  EXPECT_EQ(Bytes().view(), "");
}

TEST(BytesTest, CopiesShareTheBytesAndOutliveTheOriginal) {
  auto original = std::make_unique<Bytes>("shared bytes");
  const Bytes copy = *original;
  EXPECT_EQ(copy.data(), original->data());
  Bytes assigned;
  assigned = copy;
  original.reset();
  EXPECT_EQ(assigned.view(), "shared bytes");
  Bytes moved = std::move(assigned);
  EXPECT_EQ(moved.view(), "shared bytes");
}

TEST(BytesTest, ComparesBytesAsUnsigned) {
  // Compared as signed chars, \xFF would be -1 and sort before \x01.
  EXPECT_LT(Bytes("\x01"), Bytes("\xFF"));
  EXPECT_LT(Bytes("a"), Bytes("ab"));
  EXPECT_LT(Bytes("ab"), Bytes("b"));
  EXPECT_EQ(Bytes("x"), Bytes("x"));
}

TEST(BytesTest, CopiesOnManyThreadsKeepOneLiveBlock) {
  const Bytes shared("value");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        Bytes copy = shared;
        ASSERT_EQ(copy.view(), "value");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.view(), "value");
}

TEST(BytesHashTest, MapsAreSearchedWithViews) {
  absl::flat_hash_map<Bytes, int, BytesHash, BytesEqual> map(0, BytesHash::fresh());
  map.emplace(Bytes("key"), 1);
  EXPECT_EQ(map.count(std::string_view("key")), 1u);
  EXPECT_EQ(map.count(std::string_view("other")), 0u);
}

TEST(BytesHashTest, FreshSeedsDiffer) {
  const BytesHash first = BytesHash::fresh();
  const BytesHash second = BytesHash::fresh();
  EXPECT_NE(first.seed, second.seed);
  EXPECT_NE(first("same"), second("same"));
  // A Bytes and a view of the same text must hash alike under one seed, or lookups by view would
  // miss.
  EXPECT_EQ(first("same"), first(Bytes("same")));
}

}  // namespace
}  // namespace halyard::store
