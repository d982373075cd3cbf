// ElementSlabs: the memory that one large value keeps its small strings in (fields, members,
// list elements), so that dropping the value gives the system allocator back a few large
// blocks instead of millions of small ones. Small blocks freed in millions at once are what the
// system allocator handles worst: kept on its lists of freed small blocks, they are merged in
// one go under its lock when a large block is next asked for, holding up every thread that
// allocates for as long as a second. The slabs come from the system allocator in chunks of at
// least kSmallestChunk bytes, far above the sizes of those lists, grown with the value (each
// chunk half of what the value has so far, up to kLargestChunk), and are freed together.
//
// Layout: a chunk is cut into pages of kPage bytes at kPage boundaries; each opens with a
// pointer to its ElementSlabs, so that a string's block finds its owner by rounding its address
// down to the page; the blocks of up to kLargestString bytes follow, in sizes of 8-byte steps.
// A string's block is a Bytes block marked as living in a slab (bytes.h), counted like any
// other: copies of it may be handed out and outlive the value. A block whose last copy goes is
// given back: while the value lives, onto a list that the value takes its next strings from (so a
// removal's slot is reused); once the value is dropped, the memory goes when the last block still
// held elsewhere is given back.
//
// Threading: make() and the count readers are the owner's, called under the lock that guards
// the value (the key map's). A block may be given back on any thread at any time: the list of
// given-back blocks is pushed onto without a lock and taken whole by the owner, and the count of
// blocks still out decides, atomically, who frees the memory.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "halyard/src/store/bytes.h"

namespace halyard::store {

class ElementSlabs {
 public:
  // The span that one owner pointer serves; not the system's page.
  static constexpr std::size_t kPage = 1024;
  static constexpr std::size_t kSmallestChunk = 4096;
  static constexpr std::size_t kLargestString = 120;
  static constexpr std::size_t kLargestChunk = std::size_t{1} << 20;

  // New slabs, with no chunk yet, owned by the caller until it calls drop().
  static ElementSlabs* create();

  // A string with those bytes: in a slab when it is at most kLargestString bytes long, else on
  // the heap as any Bytes. Owner only.
  Bytes make(std::string_view bytes);

  // The owner gives the slabs up; they are freed when no block of theirs is held anywhere.
  // begin_drop() comes before the value's elements are destroyed (so their blocks need not be
  // listed for reuse), end_drop() after.
  void begin_drop() noexcept { dropping_.store(true, std::memory_order_relaxed); }
  void end_drop() noexcept { release_hold(); }

  // The largest record that make_record() takes.
  static constexpr std::size_t kLargestRecord = sizeof(std::uint64_t) + kLargestString;
  // A block of `bytes` bytes, 16 to kLargestRecord, for a record of the value's own that is no
  // string (a stream entry's table of fields), in the slot of a string block of that size: it
  // holds the slabs as a string does, until give_back_record() with the same size. Owner only.
  void* make_record(std::size_t bytes);
  // Gives back a block of make_record(); any thread, as a string's last copy gives its block back.
  static void give_back_record(void* record, std::size_t bytes) noexcept;

  // Bytes of the chunks taken from the system allocator so far. Owner only.
  std::size_t reserved_bytes() const noexcept { return reserved_; }
  // Whether the string's bytes, or the block, lie in one of these slabs. Owner only.
  bool holds(const Bytes& bytes) const noexcept { return holds(bytes.identity()); }
  bool holds(const void* block) const noexcept;

  // How many slabs of the process are not freed yet; for tests, which see a value's slabs go.
  static std::size_t live() noexcept;

  // Gives back a block whose last copy went (bytes.h calls it); any thread.
  static void give_back(void* block) noexcept;

 private:
  struct Chunk {
    char* start;
    std::size_t size;
  };
  struct FreeSlot {
    std::uint64_t header;  // the Bytes block's header, kept: it names the slot's size
    FreeSlot* next;
  };
  static constexpr std::size_t kStep = 8;
  static constexpr std::size_t kClasses = (sizeof(std::uint64_t) + kLargestString) / kStep + 1;

  ElementSlabs() = default;
  ~ElementSlabs();

  static std::size_t size_class(std::size_t length) noexcept {
    return (sizeof(std::uint64_t) + length + kStep - 1) / kStep;
  }
  void* take_slot(std::size_t slot_class);
  void take_given_back() noexcept;
  void* carve(std::size_t bytes);
  void add_chunk();
  void release_hold() noexcept;

  // Blocks out (made and not given back), plus one for the owner until end_drop().
  std::atomic<std::size_t> holds_{1};
  std::atomic<FreeSlot*> given_back_{nullptr};
  std::atomic<bool> dropping_{false};
  std::array<FreeSlot*, kClasses> free_{};
  char* next_ = nullptr;
  char* page_end_ = nullptr;
  char* chunk_end_ = nullptr;
  std::size_t reserved_ = 0;
  std::vector<Chunk> chunks_;
};

// A string for a value's element: in its slabs when it has them, else on the heap.
inline Bytes element_bytes(ElementSlabs* slabs, std::string_view bytes) {
  return slabs == nullptr ? Bytes(bytes) : slabs->make(bytes);
}
// The same for a string in hand, which a value without slabs shares.
inline Bytes element_bytes(ElementSlabs* slabs, Bytes bytes) {
  return slabs == nullptr ? std::move(bytes) : slabs->make(bytes);
}

// A string for another value: one that lies in a value's slabs is copied to the heap, so that
// the other value does not keep those slabs for as long as it lives; any other is shared.
inline Bytes own_copy(const Bytes& bytes) { return bytes.in_slab() ? Bytes(bytes.view()) : bytes; }

}  // namespace halyard::store
