// TableAllocator: the allocator of the key map's table.
//
// A lookup in a big key map touches one random control byte and one random slot; with ordinary
// 4 KiB pages each of those is also a TLB miss, which costs about as much as the cache miss
// itself. Tables of 2 MiB and more are therefore placed on 2 MiB boundaries and marked for
// transparent huge pages, so that the whole table needs a few dozen TLB entries. Smaller
// tables come from the ordinary heap.
//
// Threading: stateless; safe from any thread.
#pragma once

#include <cstddef>
#include <new>

namespace halyard::store {

// Raw blocks for TableAllocator. A block of a huge page (platform/os) or more is rounded up to
// whole huge pages; free_table_block must be given the size that was asked for.
void* allocate_table_block(std::size_t bytes);
void free_table_block(void* block, std::size_t bytes) noexcept;

template <typename T>
class TableAllocator {
 public:
  using value_type = T;

  TableAllocator() noexcept = default;
  template <typename U>
  TableAllocator(const TableAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_table_block(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    free_table_block(block, count * sizeof(T));
  }

  friend bool operator==(const TableAllocator&, const TableAllocator&) noexcept { return true; }
};

}  // namespace halyard::store
