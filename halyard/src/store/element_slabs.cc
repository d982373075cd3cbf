#include "halyard/src/store/element_slabs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace halyard::store {

static_assert(sizeof(ElementSlabs*) <= 8, "a page's first 8 bytes name its slabs");

namespace {

std::atomic<std::size_t> slabs_alive{0};

}  // namespace

ElementSlabs* ElementSlabs::create() {
  auto* slabs = new ElementSlabs();
  slabs_alive.fetch_add(1, std::memory_order_relaxed);
  return slabs;
}

ElementSlabs::~ElementSlabs() {
  for (const Chunk& chunk : chunks_) std::free(chunk.start);
  slabs_alive.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t ElementSlabs::live() noexcept { return slabs_alive.load(std::memory_order_relaxed); }

Bytes ElementSlabs::make(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kLargestString) return Bytes(bytes);
  void* memory = take_slot(size_class(bytes.size()));
  holds_.fetch_add(1, std::memory_order_relaxed);
  auto* block = new (memory) Bytes::Block{};
  block->count.store(1, std::memory_order_relaxed);
  block->short_length = static_cast<std::uint32_t>(bytes.size()) | Bytes::Block::kInSlab;
  std::memcpy(block->start(), bytes.data(), bytes.size());
  return Bytes::from_raw(block);
}

void* ElementSlabs::make_record(std::size_t bytes) {
  void* memory = take_slot(size_class(bytes - sizeof(std::uint64_t)));
  holds_.fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void ElementSlabs::give_back_record(void* record, std::size_t bytes) noexcept {
  // Headed as the string block of its size, which is what the list of given-back slots reads.
  auto* block = new (record) Bytes::Block{};
  block->short_length =
      static_cast<std::uint32_t>(bytes - sizeof(std::uint64_t)) | Bytes::Block::kInSlab;
  give_back(record);
}

bool ElementSlabs::holds(const void* block) const noexcept {
  const auto* at = static_cast<const char*>(block);
  return std::any_of(chunks_.begin(), chunks_.end(), [&](const Chunk& chunk) {
    return at >= chunk.start && at < chunk.start + chunk.size;
  });
}

void* ElementSlabs::take_slot(std::size_t slot_class) {
  if (free_[slot_class] == nullptr && given_back_.load(std::memory_order_relaxed) != nullptr) {
    take_given_back();
  }
  if (FreeSlot* slot = free_[slot_class]) {
    free_[slot_class] = slot->next;
    return slot;
  }
  return carve(slot_class * kStep);
}

void ElementSlabs::take_given_back() noexcept {
  FreeSlot* slot = given_back_.exchange(nullptr, std::memory_order_acquire);
  while (slot != nullptr) {
    FreeSlot* next = slot->next;
    const auto* block = reinterpret_cast<const Bytes::Block*>(slot);
    const std::size_t slot_class = size_class(block->size());
    slot->next = free_[slot_class];
    free_[slot_class] = slot;
    slot = next;
  }
}

void* ElementSlabs::carve(std::size_t bytes) {
  if (static_cast<std::size_t>(page_end_ - next_) < bytes) {
    if (page_end_ == chunk_end_) add_chunk();
    // A new page: its first word names these slabs; the rest of the last one stays unused.
    char* page = page_end_;
    *reinterpret_cast<ElementSlabs**>(page) = this;
    next_ = page + sizeof(ElementSlabs*);
    page_end_ = page + kPage;
  }
  void* slot = next_;
  next_ += bytes;
  return slot;
}

void ElementSlabs::add_chunk() {
  // Half of what the value holds so far, in whole pages: a value that keeps growing takes few
  // chunks, and one that stops wastes at most a third of its slabs.
  const std::size_t size =
      std::clamp((reserved_ / 2 + kPage - 1) / kPage * kPage, kSmallestChunk, kLargestChunk);
  // A plain block, not an aligned one: an aligned block leaves the allocator the gap before it
  // as a free block of its own, a hole per chunk that its later searches walk. The pages start
  // at the first boundary inside the block instead, and the bytes before it stay unused.
  auto* chunk = static_cast<char*>(std::malloc(size));
  if (chunk == nullptr) throw std::bad_alloc();
  try {
    chunks_.push_back(Chunk{chunk, size});
  } catch (...) {
    std::free(chunk);
    throw;
  }
  reserved_ += size;
  const auto start = reinterpret_cast<std::uintptr_t>(chunk);
  page_end_ = chunk + ((start + kPage - 1) / kPage * kPage - start);
  next_ = page_end_;
  chunk_end_ = chunk + ((start + size) / kPage * kPage - start);
}

void ElementSlabs::release_hold() noexcept {
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void ElementSlabs::give_back(void* block) noexcept {
  const auto page = reinterpret_cast<std::uintptr_t>(block) & ~(kPage - 1);
  ElementSlabs* slabs = *reinterpret_cast<ElementSlabs**>(page);
  if (!slabs->dropping_.load(std::memory_order_relaxed)) {
    auto* slot = static_cast<FreeSlot*>(block);
    slot->next = slabs->given_back_.load(std::memory_order_relaxed);
    while (!slabs->given_back_.compare_exchange_weak(slot->next, slot, std::memory_order_release,
                                                     std::memory_order_relaxed)) {
    }
  }
  slabs->release_hold();
}

}  // namespace halyard::store
