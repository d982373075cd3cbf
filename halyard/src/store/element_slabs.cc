#include "halyard/src/store/element_slabs.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace halyard::store {

namespace {

std::atomic<std::size_t> slabs_alive{0};

// The system allocator's header before each block it hands out; a request 8 short of a multiple
// of 16 takes exactly that much more.
constexpr std::size_t kAllocatorHeader = 8;

// A chunk for what strings that would take `worth` on the heap leave after `spent`: 8 short of a
// multiple of 16, so that with the allocator's header the block takes no rounding.
std::size_t chunk_size(std::size_t worth, std::size_t spent) noexcept {
  const std::size_t room = worth > spent + kAllocatorHeader ? worth - spent - kAllocatorHeader : 0;
  const std::size_t size =
      std::clamp(room, ElementSlabs::kSmallestChunk, ElementSlabs::kLargestChunk);
  return (size + kAllocatorHeader) / 16 * 16 - kAllocatorHeader;
}

// A chunk of at least `bytes`, from kSmallestChunk to kLargestChunk, 8 short of a multiple of 16.
std::size_t chunk_holding(std::size_t bytes) noexcept {
  const std::size_t size =
      std::clamp(bytes, ElementSlabs::kSmallestChunk, ElementSlabs::kLargestChunk);
  return (size + kAllocatorHeader + 15) / 16 * 16 - kAllocatorHeader;
}

}  // namespace

ElementSlabs* ElementSlabs::create(std::size_t heap_bytes, std::size_t slot_bytes) {
  static_assert(sizeof(ChunkHead) + sizeof(ElementSlabs) + kLargestString + 8 <= kSmallestChunk,
                "the first chunk holds the record and a string");
  // Sized by the heap alone, the chunk keeps the part its slots do not need unused for as long
  // as the value is not grown. It is sized by the slots instead when that leaves room under the
  // heap's size for the chunk that the next string then takes: filling a chunk's room adds at
  // least as much to the heap's count, and the last slot's place may stay unused.
  constexpr std::size_t kHead = sizeof(ChunkHead) + sizeof(ElementSlabs);
  constexpr std::size_t kNextChunk = kSmallestChunk + kAllocatorHeader + kLargestRecord;
  const std::size_t by_heap = chunk_size(heap_bytes, 0);
  const std::size_t by_slots =
      slot_bytes >= kLargestChunk ? kLargestChunk : chunk_holding(slot_bytes + kHead);
  const std::size_t size = by_slots + kNextChunk <= by_heap ? by_slots : by_heap;
  auto* chunk = static_cast<ChunkHead*>(std::malloc(size));
  if (chunk == nullptr) throw std::bad_alloc();
  auto* slabs = new (chunk + 1) ElementSlabs();
  chunk->owner = slabs;
  chunk->next = nullptr;
  slabs->chunks_ = chunk;
  slabs->reserved_ = size + kAllocatorHeader;
  slabs->next_ = reinterpret_cast<char*>(slabs + 1);
  slabs->chunk_end_ = reinterpret_cast<char*>(chunk) + size;
  slabs_alive.fetch_add(1, std::memory_order_relaxed);
  return slabs;
}

void ElementSlabs::destroy() noexcept {
  // The first chunk, the last in the list, holds this record: it goes after it.
  ChunkHead* chunk = chunks_;
  this->~ElementSlabs();
  while (chunk != nullptr) std::free(std::exchange(chunk, chunk->next));
  slabs_alive.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t ElementSlabs::chunk_count() const noexcept {
  std::size_t count = 0;
  for (const ChunkHead* chunk = chunks_; chunk != nullptr; chunk = chunk->next) ++count;
  return count;
}

std::size_t ElementSlabs::live() noexcept { return slabs_alive.load(std::memory_order_relaxed); }

Bytes ElementSlabs::make(std::string_view bytes) {
  const std::size_t heap = heap_bytes(bytes.size());
  if (heap == 0) return Bytes(bytes);
  const Slot slot = take_slot(size_class(bytes.size()));
  if (!slot.held) holds_.fetch_add(1, std::memory_order_relaxed);
  heap_equivalent_ += heap;
  auto* block = new (slot.at) Bytes::Block{};
  block->count.store(1, std::memory_order_relaxed);
  block->short_length = slot.place | static_cast<std::uint32_t>(bytes.size());
  std::memcpy(block->start(), bytes.data(), bytes.size());
  return Bytes::from_raw(block);
}

ElementSlabs::Record ElementSlabs::make_record(std::size_t bytes) {
  const std::size_t length = bytes - sizeof(std::uint64_t);
  const Slot slot = take_slot(size_class(length));
  if (!slot.held) holds_.fetch_add(1, std::memory_order_relaxed);
  heap_equivalent_ += heap_bytes(length);
  return Record{slot.at, slot.place | static_cast<std::uint32_t>(length)};
}

std::uint32_t ElementSlabs::header_word(const void* block) noexcept {
  static_assert(offsetof(Bytes::Block, short_length) == offsetof(FreeSlot, short_length),
                "a given-back block keeps its header word where it was");
  std::uint32_t word;
  std::memcpy(&word, static_cast<const char*>(block) + offsetof(Bytes::Block, short_length),
              sizeof word);
  return word;
}

ElementSlabs::ChunkHead* ElementSlabs::chunk_of(const void* block) noexcept {
  static_assert(kLargestString <= Bytes::Block::kSlabLengthMask,
                "a slab block's length fits the bits its header keeps for it");
  static_assert(kLargestChunk / kStep < (Bytes::Block::kInSlab >> Bytes::Block::kSlabLengthBits),
                "a slab block's distance from its chunk's start fits its header's bits for it");
  static_assert(kSmallestChunk % 16 == 8 && kLargestChunk % 16 == 8,
                "chunk sizes are 8 short of a multiple of 16");
  const std::size_t steps =
      (header_word(block) & ~Bytes::Block::kInSlab) >> Bytes::Block::kSlabLengthBits;
  return reinterpret_cast<ChunkHead*>(
      const_cast<char*>(static_cast<const char*>(block) - steps * kStep));
}

bool ElementSlabs::holds(const Bytes& bytes) const noexcept {
  return bytes.in_slab() && chunk_of(bytes.block_)->owner == this;
}

bool ElementSlabs::holds(const void* record) const noexcept {
  return Bytes::Block::in_slab(header_word(record)) && chunk_of(record)->owner == this;
}

ElementSlabs::Slot ElementSlabs::take_slot(std::size_t slot_class) {
  if (owned_free_ != nullptr) {
    if (FreeSlot* slot = owned_free_->lists[slot_class]) {
      owned_free_->lists[slot_class] = slot->next;
      --owned_free_->count;
      heap_equivalent_ -= heap_bytes(slot->short_length & Bytes::Block::kSlabLengthMask);
      return Slot{slot, slot->short_length & ~Bytes::Block::kSlabLengthMask, true};
    }
  }
  // Only the owner takes slots off a list, so the top one stays listed, its link unchanged,
  // until this exchange takes it: givers only push new slots above it.
  std::atomic<FreeSlot*>& list = free_[slot_class];
  FreeSlot* slot = list.load(std::memory_order_acquire);
  while (slot != nullptr && !list.compare_exchange_weak(slot, slot->next, std::memory_order_acquire,
                                                        std::memory_order_acquire)) {
  }
  if (slot == nullptr) return carve(slot_class * kStep);
  heap_equivalent_ -= heap_bytes(slot->short_length & Bytes::Block::kSlabLengthMask);
  return Slot{slot, slot->short_length & ~Bytes::Block::kSlabLengthMask, false};
}

ElementSlabs::Slot ElementSlabs::carve(std::size_t bytes) {
  // The rest of the last chunk, shorter than this slot, stays unused.
  if (static_cast<std::size_t>(chunk_end_ - next_) < bytes) add_chunk();
  char* at = next_;
  next_ += bytes;
  const auto steps = static_cast<std::uint32_t>((at - reinterpret_cast<char*>(chunks_)) / kStep);
  return Slot{at, Bytes::Block::kInSlab | steps << Bytes::Block::kSlabLengthBits, false};
}

void ElementSlabs::add_chunk() {
  // A plain block, not an aligned one: an aligned block leaves the allocator the gap before it
  // as a free block of its own, a hole per chunk that its later searches walk.
  const std::size_t size = chunk_size(heap_equivalent_, reserved_);
  auto* chunk = static_cast<ChunkHead*>(std::malloc(size));
  if (chunk == nullptr) throw std::bad_alloc();
  chunk->owner = this;
  chunk->next = chunks_;
  chunks_ = chunk;
  reserved_ += size + kAllocatorHeader;
  next_ = reinterpret_cast<char*>(chunk + 1);
  chunk_end_ = reinterpret_cast<char*>(chunk) + size;
}

void ElementSlabs::release_hold(std::size_t count) noexcept {
  if (holds_.fetch_sub(count, std::memory_order_acq_rel) == count) destroy();
}

void ElementSlabs::push_free(void* block, std::uint32_t word) noexcept {
  std::atomic<FreeSlot*>& list = free_[size_class(word & Bytes::Block::kSlabLengthMask)];
  auto* slot = new (block) FreeSlot{0, word, nullptr};
  slot->next = list.load(std::memory_order_relaxed);
  while (!list.compare_exchange_weak(slot->next, slot, std::memory_order_release,
                                     std::memory_order_relaxed)) {
  }
}

void ElementSlabs::give_back(void* block) noexcept {
  ElementSlabs* slabs = chunk_of(block)->owner;
  if (!slabs->dropping_.load(std::memory_order_relaxed))
    slabs->push_free(block, header_word(block));
  slabs->release_hold();
}

void ElementSlabs::release_owned(Bytes bytes) noexcept {
  Bytes::Block* block = bytes.block_;
  // The only copy: no other can be made or dropped meanwhile, as that needs a copy in hand.
  if (block == nullptr || !block->in_slab() || chunk_of(block)->owner != this ||
      block->count.load(std::memory_order_acquire) != 1) {
    return;
  }
  if (owned_free_ == nullptr) {
    try {
      owned_free_ = std::make_unique<OwnedFree>();
    } catch (const std::bad_alloc&) {
      return;  // released as any copy is
    }
  }
  bytes.block_ = nullptr;
  const std::uint32_t word = header_word(block);
  block->~Block();
  FreeSlot*& list = owned_free_->lists[size_class(word & Bytes::Block::kSlabLengthMask)];
  list = new (block) FreeSlot{0, word, list};
  ++owned_free_->count;
}

}  // namespace halyard::store
