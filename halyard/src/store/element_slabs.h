// ElementSlabs: the memory that one large value keeps its small strings in (fields, members,
// list elements), so that dropping the value gives the system allocator back a few large
// blocks instead of millions of small ones. Small blocks freed in millions at once are what the
// system allocator handles worst: kept on its lists of freed small blocks, they are merged in
// one go under its lock when a large block is next asked for, holding up every thread that
// allocates for as long as a second. The slabs come from the system allocator in chunks of at
// least kSmallestChunk bytes, above the sizes that those lists and its per-thread caches take,
// and are freed together.
//
// Sizes: the slabs never take more than their strings would as heap blocks of their own. They
// count what the strings they hold would take there (heap_bytes()), and each chunk is what that
// leaves after the chunks so far, up to kLargestChunk. The first is sized by create() from what
// the strings to come would take, so that a value that gets its slabs with many strings at once
// takes one chunk that fits them, in the room those strings' own blocks would have taken; and no
// larger than their slots need, when the heap's size leaves room for a next chunk beside them.
//
// A record of the value's own that is no string (a stream entry's table of fields) takes the slot
// of a string block of its size in the same way, its second 4 bytes kept as that block's header.
//
// Layout: a chunk opens with a pointer to its ElementSlabs and one to the next chunk; the first
// chunk holds the ElementSlabs record itself next. The blocks of up to kLargestString bytes
// follow, in sizes of 8-byte steps, packed with no gaps.
// A string's block is a Bytes block marked as living in a slab (bytes.h), whose header also
// holds its distance from its chunk's start, so that it finds its owner from its own address.
// It is counted like any other: copies of it may be handed out and outlive the value. A block
// whose last copy goes is given back: while the value lives, onto a list that the value takes
// its next strings from (so a removal's slot is reused); once the value is dropped, the memory
// goes when the last block still held elsewhere is given back. There is one such list per block
// size, and a make takes the top slot of its size's list: after millions of blocks are given back
// at once, no make walks them.
//
// Threading: make() and the count readers are the owner's, called under the lock that
// guards the value (the key map's). A block may be given back on any thread at any time: the
// lists of given-back blocks are pushed onto without a lock, only the owner takes from them (so a
// slot it takes cannot come back onto a list meanwhile), and the count of blocks still out
// decides, atomically, who frees the memory. No lock is taken anywhere, so a child made by fork()
// inherits the lists as they stand and goes on with them.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "absl/container/inlined_vector.h"
#include "halyard/src/store/bytes.h"

namespace halyard::store {

class ElementSlabs {
 public:
  // Above the largest block that the system allocator's per-thread caches keep (1,032 bytes),
  // and 8 short of a multiple of 16, as every chunk is: with the allocator's 8-byte header the
  // block then takes no rounding.
  static constexpr std::size_t kSmallestChunk = 1048;
  static constexpr std::size_t kLargestString = 120;
  static constexpr std::size_t kLargestChunk = (std::size_t{1} << 20) - 8;
  // Slot sizes go in steps of this many bytes.
  static constexpr std::size_t kStep = 8;

  // New slabs, their first chunk sized for strings that would take `heap_bytes` on the heap
  // and at most `slot_bytes` in slots (most_slot_bytes()), the smaller of the two, owned by the
  // caller until it calls end_drop().
  static ElementSlabs* create(std::size_t heap_bytes, std::size_t slot_bytes = SIZE_MAX);
  // The most that `blocks` strings or records, which would take `heap_bytes` as heap blocks of
  // their own, take in slots: a slot is at least kStep smaller than the heap block, whose header
  // and rounding are larger than a slot's.
  static constexpr std::size_t most_slot_bytes(std::size_t heap_bytes,
                                               std::size_t blocks) noexcept {
    return heap_bytes > kStep * blocks ? heap_bytes - kStep * blocks : 0;
  }

  // What a string of that length would take as a heap block of its own (header and bytes, with
  // the system allocator's header, rounding and least size); 0 for one that no slab takes.
  static std::size_t heap_bytes(std::size_t length) noexcept {
    if (length == 0 || length > kLargestString) return 0;
    return heap_block_bytes(sizeof(std::uint64_t) + length);
  }
  // What a heap block of `size` bytes takes.
  static constexpr std::size_t heap_block_bytes(std::size_t size) noexcept {
    return std::max<std::size_t>(32, (size + 8 + 15) / 16 * 16);
  }
  // A string with those bytes: in a slab when it is at most kLargestString bytes long, else on
  // the heap as any Bytes. Owner only.
  Bytes make(std::string_view bytes);
  // The string itself when it lies in these slabs or is too long for any, else made here (so
  // that no string kept here keeps other slabs). Owner only.
  Bytes adopt(Bytes bytes) { return keeps(bytes) ? std::move(bytes) : make(bytes.view()); }
  // Whether adopt() keeps the string as it is. Owner only.
  bool keeps(const Bytes& bytes) const noexcept {
    return bytes.empty() || bytes.size() > kLargestString || holds(bytes);
  }

  // The owner gives the slabs up; they are freed when no block of theirs is held anywhere.
  // begin_drop() comes before the value's elements are destroyed (so their blocks need not be
  // listed for reuse), end_drop() after.
  void begin_drop() noexcept { dropping_.store(true, std::memory_order_relaxed); }
  void end_drop() noexcept { release_hold(1 + (owned_free_ == nullptr ? 0 : owned_free_->count)); }

  // Gives back the string's block as its last copy goes, from the owner's side: a string of these
  // slabs whose only copy this is goes onto the owner's own list for its size, still counted as
  // held, so that neither this nor the make that takes the slot again takes an atomic step (an
  // overwrite of a String costs what a free and an allocation of the system allocator's
  // per-thread cache cost). Any other string is released as any copy is. Owner only.
  void release_owned(Bytes bytes) noexcept;

  // The largest record that make_record() takes.
  static constexpr std::size_t kLargestRecord = sizeof(std::uint64_t) + kLargestString;
  // A block for a record of the value's own that is no string (a stream entry's table of fields).
  struct Record {
    void* at;
    // What the record's second 4 bytes must hold from when it is made until it is given back:
    // they say, as a string block's header does, where its slot lies and what size it is.
    std::uint32_t slot_word;
  };
  // A record of `bytes` bytes, 16 to kLargestRecord, in the slot of a string block of that size:
  // it holds the slabs as a string does, until give_back_record(). Owner only.
  Record make_record(std::size_t bytes);
  // Gives back a block of make_record(); any thread, as a string's last copy gives its block back.
  static void give_back_record(void* record) noexcept { give_back(record); }

  // Bytes of the chunks taken from the system allocator so far, with its headers. Owner only.
  std::size_t reserved_bytes() const noexcept { return reserved_; }
  // How many chunks the slabs have taken; for tests, which see that a value given its strings at
  // once takes one. Owner only.
  std::size_t chunk_count() const noexcept;
  // Whether the string's bytes lie in one of these slabs. Owner only.
  bool holds(const Bytes& bytes) const noexcept;
  // Whether a block lies in one of these slabs: a record of make_record(), or a block of another
  // kind whose second 4 bytes are 0. Owner only.
  bool holds(const void* record) const noexcept;

  // How many slabs of the process are not freed yet; for tests, which see a value's slabs go.
  static std::size_t live() noexcept;

  // Gives back a block whose last copy went (bytes.h calls it); any thread.
  static void give_back(void* block) noexcept;

 private:
  struct ChunkHead {
    ElementSlabs* owner;
    ChunkHead* next;
  };
  // A given-back block, made over it: its header word is kept, as it names the slot's size and
  // place.
  struct FreeSlot {
    std::uint32_t count;
    std::uint32_t short_length;
    FreeSlot* next;
  };
  // A slot to make a block in, and its header's mark and place (the length left out).
  struct Slot {
    void* at;
    std::uint32_t place;
    bool held;  // whether the slot still counts as held: it came off the owner's own list
  };
  static constexpr std::size_t kClasses = (sizeof(std::uint64_t) + kLargestString) / kStep + 1;

  ElementSlabs() = default;
  ~ElementSlabs() = default;

  static std::size_t size_class(std::size_t length) noexcept {
    return (sizeof(std::uint64_t) + length + kStep - 1) / kStep;
  }
  // The header word of a slot's block, whatever kind of block it holds: a string's, a record's
  // or a given-back one's. Read by copying, as the block is not always a Bytes::Block.
  static std::uint32_t header_word(const void* block) noexcept;
  static ChunkHead* chunk_of(const void* block) noexcept;
  Slot take_slot(std::size_t slot_class);
  Slot carve(std::size_t bytes);
  void add_chunk();
  void release_hold(std::size_t count = 1) noexcept;
  void push_free(void* block, std::uint32_t word) noexcept;
  void destroy() noexcept;

  // Blocks out (made and not given back), plus one for the owner until end_drop().
  std::atomic<std::size_t> holds_{1};
  std::atomic<bool> dropping_{false};
  // Per size class, the given-back slots to make blocks in, the last given back on top.
  std::array<std::atomic<FreeSlot*>, kClasses> free_{};
  // Per size class, the slots that release_owned() listed, which still count as held, and how many
  // they are; made at its first call (only a key map's slabs have them), so that a value's
  // slabs' record stays small.
  struct OwnedFree {
    std::array<FreeSlot*, kClasses> lists{};
    std::size_t count = 0;
  };
  std::unique_ptr<OwnedFree> owned_free_;
  char* next_ = nullptr;
  char* chunk_end_ = nullptr;
  ChunkHead* chunks_ = nullptr;
  // Bytes of the chunks.
  std::size_t reserved_ = 0;
  // What the strings made here would take on the heap, counted from when a block is made until
  // its slot is made again: a given-back block is counted off only when its slot is reused, as
  // reading it when it is given back would be a cache miss on the giver's side.
  std::size_t heap_equivalent_ = 0;
};

// Slabs that one owner keeps for as long as it lives (a key map's, for its key names and small
// String values): made with it, given up when it goes or is replaced. Moved-from, it holds none.
class HeldSlabs {
 public:
  HeldSlabs() : slabs_(ElementSlabs::create(0)) {}
  HeldSlabs(HeldSlabs&& other) noexcept : slabs_(std::exchange(other.slabs_, nullptr)) {}
  HeldSlabs& operator=(HeldSlabs&& other) noexcept {
    HeldSlabs taken(std::move(other));
    std::swap(slabs_, taken.slabs_);
    return *this;
  }
  HeldSlabs(const HeldSlabs&) = delete;
  HeldSlabs& operator=(const HeldSlabs&) = delete;
  ~HeldSlabs() {
    if (slabs_ != nullptr) {
      slabs_->begin_drop();
      slabs_->end_drop();
    }
  }

  // Called before the strings made in the slabs are destroyed together, so that their blocks
  // are not listed for reuse; the slabs go with this object (or with the last block held on).
  void begin_drop() noexcept {
    if (slabs_ != nullptr) slabs_->begin_drop();
  }
  ElementSlabs& operator*() const noexcept { return *slabs_; }
  ElementSlabs* operator->() const noexcept { return slabs_; }

 private:
  ElementSlabs* slabs_;
};

// Each element of a hash table taken out, changed by `remake` (its strings made in slabs) and put
// back, so that the table itself is kept.
template <typename Table, typename Remake>
void remake_in_place(Table& table, Remake&& remake) {
  absl::InlinedVector<typename Table::node_type, 8> taken;
  taken.reserve(table.size());
  while (!table.empty()) taken.push_back(table.extract(table.begin()));
  for (typename Table::node_type& node : taken) {
    remake(node);
    table.insert(std::move(node));
  }
}

// What the strings among `items` would take as heap blocks of their own (ElementSlabs::
// heap_bytes): each item is a string, or a pair of a string and a string or a score.
inline std::size_t heap_bytes_of(std::string_view string) noexcept {
  return ElementSlabs::heap_bytes(string.size());
}
inline std::size_t heap_bytes_of(double) noexcept { return 0; }
template <typename First, typename Second>
std::size_t heap_bytes_of(const std::pair<First, Second>& pair) noexcept {
  return heap_bytes_of(pair.first) + heap_bytes_of(pair.second);
}
template <typename Items>
std::size_t total_heap_bytes(const Items& items) noexcept {
  std::size_t bytes = 0;
  for (const auto& item : items) bytes += heap_bytes_of(item);
  return bytes;
}

// A string for a value's element: in its slabs when it has them, else on the heap.
inline Bytes element_bytes(ElementSlabs* slabs, std::string_view bytes) {
  return slabs == nullptr ? Bytes(bytes) : slabs->make(bytes);
}
// The same for a string in hand, which a value without slabs shares.
inline Bytes element_bytes(ElementSlabs* slabs, Bytes bytes) {
  return slabs == nullptr ? std::move(bytes) : slabs->make(bytes);
}

// A string for another value: one that lies in slabs (a value's or a key map's) is copied to the
// heap, so that the other value does not keep those slabs for as long as it lives; any other is
// shared.
inline Bytes own_copy(const Bytes& bytes) { return bytes.in_slab() ? Bytes(bytes.view()) : bytes; }

}  // namespace halyard::store
