// The arena that a reusable script state lives in.
#include "halyard/src/scripting/state_arena.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace halyard::scripting {
namespace {

// Exercises the arena through its one entry point, StateArena::allocate, which has the shape of
// Lua's allocator callback: a null block takes memory, a new size of 0 frees it, and anything else
// resizes. The caller passes the old size on each resize or free, so the tests must hand back the
// size they last asked for. Comparing addresses shows which piece was reused.
class StateArenaTest : public ::testing::Test {
 protected:
  void* take(std::size_t size) { return StateArena::allocate(&arena, nullptr, 0, size); }
  void* resize(void* block, std::size_t from, std::size_t to) {
    return StateArena::allocate(&arena, block, from, to);
  }
  void give_back(void* block, std::size_t size) { StateArena::allocate(&arena, block, size, 0); }

  StateArena arena;
};

TEST_F(StateArenaTest, PiecesAreAlignedAndFreedOnesComeBack) {
  ASSERT_TRUE(arena.usable());
  void* first = take(24);
  void* second = take(1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % StateArena::kGrain, 0u);
  // The 24 bytes are rounded up to 32, so the next piece starts 32 bytes on.
  EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), 32);
  give_back(first, 24);
  EXPECT_EQ(take(17), first);  // same size class
  give_back(second, 1);
  // The freed piece had room for a single small request, so 40 bytes must come from elsewhere.
  EXPECT_NE(take(40), second);
  EXPECT_TRUE(arena.all_inside());
}

TEST_F(StateArenaTest, ResizingKeepsTheContents) {
  auto* block = static_cast<char*>(take(10));
  std::memcpy(block, "0123456789", 10);
  // Ten bytes were given 16 bytes of room, so growing to 16 needs no move.
  EXPECT_EQ(resize(block, 10, 16), block);  // still within its room
  EXPECT_EQ(resize(block, 16, 4), block);
  auto* grown = static_cast<char*>(resize(block, 4, 2000));
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, block);
  EXPECT_EQ(std::string(grown, 4), "0123");
  EXPECT_EQ(take(4), block);  // the old piece was freed into its class
}

TEST_F(StateArenaTest, WhatDoesNotFitGoesToTheHeap) {
  // Leaves at most 64 bytes free, so the 128 asked for next cannot fit.
  void* inside = take(StateArena::kCapacity - 64);
  ASSERT_NE(inside, nullptr);
  EXPECT_TRUE(arena.all_inside());
  auto* outside = static_cast<char*>(take(128));
  ASSERT_NE(outside, nullptr);
  EXPECT_FALSE(arena.all_inside());
  std::memset(outside, 'x', 128);
  outside = static_cast<char*>(resize(outside, 128, 100000));
  ASSERT_NE(outside, nullptr);
  // Byte 127 is the last one of the old size, so the move copied the full block.
  EXPECT_EQ(outside[127], 'x');
  give_back(outside, 100000);
  // The block in inside was not given back; clearing drops it, and its address is handed out
  // again.
  arena.clear();
  EXPECT_TRUE(arena.all_inside());
  EXPECT_EQ(take(8), inside);
}

TEST_F(StateArenaTest, RestorePutsBackTheSavedBytesAndPieces) {
  auto* kept = static_cast<char*>(take(16));
  std::memcpy(kept, "saved", 6);
  void* freed = take(16);
  give_back(freed, 16);
  ASSERT_TRUE(arena.save());

  std::memcpy(kept, "later", 6);
  // After the save, both the free piece and a fresh one are used up. The restore must undo both,
  // which the last two calls check by getting the same addresses in the same order.
  EXPECT_EQ(take(16), freed);
  void* after = take(16);
  arena.restore();

  EXPECT_STREQ(kept, "saved");
  EXPECT_EQ(take(16), freed);
  EXPECT_EQ(take(16), after);
}

}  // namespace
}  // namespace halyard::scripting
