// TableAllocator: the allocator of the key map's table.
//
// A lookup in a big key map touches one random control byte and one random slot; with ordinary
// 4 KiB pages each of those is also a TLB miss, which costs about as much as the cache miss
// itself. Tables of 2 MiB and more are therefore placed on 2 MiB boundaries and marked for
// transparent huge pages, so that the whole table needs a few dozen TLB entries. Smaller
// tables come from the ordinary heap.
//
// A table is made on first touch, a page at a time; a table filled under the key map's lock
// would take those page faults (2 MiB of zeroing each, with huge pages) there. A table made
// while a TablePrefault lives on the thread has all its pages made at once instead, so that
// one prepared without the lock (the key map's shrink) costs no page faults under it.
//
// Threading: stateless but for the prefault flag and the count of blocks made without it, which
// are the calling thread's own; safe from any thread.
#pragma once

#include <cstddef>
#include <new>

namespace halyard::store {

// Raw blocks for TableAllocator. A block of a huge page (platform/os) or more is rounded up to
// whole huge pages; free_table_block must be given the size that was asked for.
void* allocate_table_block(std::size_t bytes);
void free_table_block(void* block, std::size_t bytes) noexcept;

// While one lives, the table blocks that this thread allocates have their pages made at once.
class TablePrefault {
 public:
  TablePrefault();
  ~TablePrefault();
  TablePrefault(const TablePrefault&) = delete;
  TablePrefault& operator=(const TablePrefault&) = delete;

 private:
  bool was_;
};

// How many table blocks this thread has made without a TablePrefault, whose pages are then made
// as they are first touched: what shows whether a table that is filled under the key map's lock
// was made without it.
std::size_t unprefaulted_table_blocks();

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
