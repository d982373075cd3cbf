// Keeping the allocator's merges of freed blocks short. The system allocator would keep the
// small blocks freed to it on lists that it merges only now and then, all at once under its
// lock (platform/os/freed_memory.h); after the store frees tens of millions of small blocks (the
// expiry of thousands of hashes of a thousand fields), that one merge would hold up every thread
// that allocates for as long as a second. The first store made in a process has the allocator
// merge each small block as it is freed instead, so a mass free costs each free its own merge
// and leaves no pile; no call of the store walks the heap.
//
// Threading: any thread.
#pragma once

namespace halyard::store {

// Once per process; later calls do nothing.
void merge_small_blocks_when_freed() noexcept;

}  // namespace halyard::store
