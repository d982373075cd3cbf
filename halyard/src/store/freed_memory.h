// Keeping the allocator's merges of freed blocks short. The system allocator keeps small freed
// blocks on lists that it merges only when a large block is freed or asked for, all at once and
// holding its lock. After the store frees tens of millions of small blocks (the expiry of
// thousands of hashes of a thousand fields), that one merge holds up every thread that
// allocates, for as long as a second. The store's frees made off the key map's lock count what
// they free here, and every kMergeEvery elements the allocator is asked to merge its free lists
// and give back what it can, so that no merge has more than that many blocks to go through.
//
// Threading: any thread, but never under a store lock: a merge holds the allocator's lock for
// about a millisecond.
#pragma once

#include <cstddef>

namespace halyard::store {

inline constexpr std::size_t kMergeEvery = 65536;

// `elements` fields, members, list elements or entries have just been freed.
void count_freed_elements(std::size_t elements) noexcept;

}  // namespace halyard::store
