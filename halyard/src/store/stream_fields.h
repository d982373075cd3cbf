// EntryFields: a stream entry's fields as its stream keeps them, one block holding the count and
// the (field, value) pairs side by side. In a stream with slabs (value.h) the block and the
// strings are made there, so that dropping a large stream frees its slabs' chunks and its log's
// nodes, not a block per entry; in a small stream the block comes from the heap and the strings
// are shared with whoever gave them. A block too large for a slab slot (more than
// kMostPairsInSlab pairs) is on the heap in either. The entry is 8 bytes in the log's node.
//
// The fields are unique; their order is the block's and means nothing (the entries the store
// hands out are StreamFields maps, made from it by to_fields()).
//
// Threading: a plain value, guarded by the key map's lock like the stream that holds it. The
// strings are Bytes, so copies handed out may be used and dropped anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "halyard/src/store/bytes.h"
#include "halyard/src/store/element_slabs.h"
#include "halyard/src/store/hash.h"

namespace halyard::store {

// One entry's fields as the store hands them out; the order in which they were given is not
// kept.
using StreamFields = HashValue;

class EntryFields {
 public:
  using Pair = std::pair<Bytes, Bytes>;
  // A field and its value as a data file holds them.
  using TextPair = std::pair<std::string, std::string>;

  // The most pairs whose block fits a slab slot.
  static constexpr std::size_t kMostPairsInSlab =
      (ElementSlabs::kLargestRecord - sizeof(std::uint64_t)) / sizeof(Pair);

  // No fields.
  EntryFields() noexcept = default;
  // The fields of the map, made in `slabs` (null: on the heap, the strings shared).
  EntryFields(const StreamFields& fields, ElementSlabs* slabs);
  // The fields of another entry, made in `slabs` (null: on the heap, the strings shared).
  EntryFields(const EntryFields& other, ElementSlabs* slabs);
  // Pairs as read from a file, made in `slabs` (null: on the heap); a field given twice keeps
  // the last value given.
  static EntryFields from_texts(std::span<const TextPair> pairs, ElementSlabs* slabs);

  // A copy of a stream without slabs: on the heap, the strings shared.
  EntryFields(const EntryFields& other) : EntryFields(other, nullptr) {}
  EntryFields& operator=(const EntryFields&) = delete;
  EntryFields(EntryFields&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  EntryFields& operator=(EntryFields&& other) noexcept {
    EntryFields taken(std::move(other));
    std::swap(block_, taken.block_);
    return *this;
  }
  ~EntryFields();

  std::size_t size() const noexcept { return block_ == nullptr ? 0 : block_->pairs(); }
  const Pair* begin() const noexcept { return block_ == nullptr ? nullptr : block_->first(); }
  const Pair* end() const noexcept { return begin() + size(); }

  // The fields as a map of their own, the strings shared.
  StreamFields to_fields() const;

  // What the table and its strings would take as heap blocks of their own, as a stream's slabs
  // count what they hold (ElementSlabs::heap_bytes): the table counts when a slab slot takes it.
  std::size_t heap_bytes() const noexcept;
  // The same for the table that from_texts() makes of `pairs`, before it is made.
  static std::size_t heap_bytes(std::span<const TextPair> pairs) noexcept;

  // Where the pairs live, for tests that look at the stream's slabs.
  const void* block() const noexcept { return block_; }

 private:
  // The block's header: the number of pairs, and, for a block in a slab, the word that its slot
  // keeps there (ElementSlabs::Record), 0 for one on the heap; the pairs follow it.
  struct alignas(std::uint64_t) Block {
    std::uint32_t pair_count;
    std::uint32_t slot_word;

    std::size_t pairs() const noexcept { return pair_count; }
    bool in_slab() const noexcept { return slot_word != 0; }
    Pair* first() noexcept { return reinterpret_cast<Pair*>(this + 1); }
    const Pair* first() const noexcept { return reinterpret_cast<const Pair*>(this + 1); }
  };
  static_assert(sizeof(Block) == sizeof(std::uint64_t));
  static_assert(alignof(Pair) <= alignof(Block));

  static std::size_t block_bytes(std::size_t pairs) noexcept {
    return sizeof(Block) + pairs * sizeof(Pair);
  }
  // What the table of `pairs` pairs would take as a heap block of its own, when a slab slot
  // takes it; 0 when none does.
  static std::size_t table_heap_bytes(std::size_t pairs) noexcept {
    return pairs == 0 || pairs > kMostPairsInSlab
               ? 0
               : ElementSlabs::heap_block_bytes(block_bytes(pairs));
  }
  // A block for `pairs` pairs, filled by make(i), which gives the i-th pair; none for no pairs.
  template <typename MakePair>
  static EntryFields build(std::size_t pairs, ElementSlabs* slabs, MakePair make);
  // Gives the block back whence it came; its pairs are gone.
  static void free_block(Block* block) noexcept;

  Block* block_ = nullptr;
};

static_assert(sizeof(EntryFields) == sizeof(void*));

}  // namespace halyard::store
