// How the system allocator takes back the small blocks freed to it.
//
// By default the system allocator keeps small freed blocks (up to about 128 bytes) on lists of
// their own and merges them with their free neighbours only now and then, all at once and
// holding an arena's lock: when a large block is asked for or freed, the whole pile of that
// arena is merged, however long it has grown. After millions of small frees (the expiry of
// thousands of hashes of a thousand fields) that one merge holds up every thread that
// allocates, for as long as a second, and the only call that merges on request walks every
// free block of the heap, which costs tens of milliseconds on a heap full of holes.
// MergeSmallBlocksWhenFreed() turns those lists off, so that each small block is merged as it
// is freed: the cost of a free stays bounded and no pile is ever left for a later merge.
//
// Scope: the setting is the allocator's own, so it holds for the whole process. The per-thread
// cache of a few recently freed blocks of each size stays, and serves a free that is soon
// followed by an allocation of that size as before; the interpreter's small objects come from
// its own pools, not from these lists.
//
// Cost: the first call merges the blocks then on the main arena's lists, once; later calls do
// nothing. Where the system allocator has no such setting, it does nothing.
//
// Threading: any thread.
#pragma once

namespace platform::os {

// Has the system allocator merge every small block into its free neighbours as it is freed,
// instead of keeping it on a list for a later merge of the whole pile.
void MergeSmallBlocksWhenFreed() noexcept;

}  // namespace platform::os
