// The system allocator's merge of the blocks freed to it, for a program that frees many small
// blocks at once.
//
// The system allocator keeps small freed blocks on lists that it merges only now and then, all
// at once and holding an arena's lock: when a large block is asked for or freed, the whole pile
// of one arena is merged, however long it has grown. After millions of small frees (the expiry
// of thousands of hashes of a thousand fields) that one merge holds up every thread that
// allocates, for as long as a second. GiveBackFreedMemory() merges the piles of every arena now
// and gives back to the system the whole pages that lie inside free blocks.
//
// Cost: it walks every free block of every arena, not only the blocks freed since its last
// call, holding each arena's lock in turn: some 5 ms on a heap of a few thousand free blocks,
// 40-50 ms on one of 1.8M (the holes that a mass expiry leaves between a million live keys), and
// the pages it gives back fault in again when they are used. Call it rarely, and never under a
// lock that callers wait for.
//
// Threading: any thread.
#pragma once

namespace platform::os {

// Merges the freed small blocks of every arena of the system allocator and gives back the whole
// free pages; does nothing where the system allocator offers no such call.
void GiveBackFreedMemory() noexcept;

}  // namespace platform::os
