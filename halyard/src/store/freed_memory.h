// Keeping the allocator's merges of freed blocks short. The system allocator merges the small
// blocks freed to it only now and then, all at once under its lock (platform/os/freed_memory.h);
// after the store frees tens of millions of small blocks (the expiry of thousands of hashes of a
// thousand fields), that one merge would hold up every thread that allocates for as long as a
// second. The store's frees made off the key map's lock count what they free here, and every
// kMergeEvery elements the allocator is asked to merge and give back what it can, so that no
// merge has more than that many freed blocks to go through.
//
// Cost: the merge walks the whole heap's free blocks, not only those freed since the last one:
// some 5 ms at first, up to 40-50 ms on a heap left full of holes (1.8M free blocks) by a mass
// expiry beside a million live keys, where it makes the longest call of the others longer than
// the pile it prevents would. An element counts as one block, though a shared string frees none.
//
// Threading: any thread, but never under a store lock: a merge holds the allocator's locks for
// as long as it walks.
#pragma once

#include <cstddef>

namespace halyard::store {

inline constexpr std::size_t kMergeEvery = 65536;

// `elements` fields, members, list elements or entries have just been freed.
void count_freed_elements(std::size_t elements) noexcept;

}  // namespace halyard::store
