#include "halyard/src/store/bytes.h"

#include "halyard/src/store/element_slabs.h"

#include <new>
#include <random>

#include "absl/hash/hash.h"
#include "absl/strings/string_view.h"

namespace halyard::store {

Bytes::Bytes(std::string_view bytes) {
  if (bytes.empty()) return;
  const bool is_long = bytes.size() >= Block::kInSlab;
  const std::size_t header = sizeof(Block) + (is_long ? sizeof(std::uint64_t) : 0);
  if (bytes.size() > SIZE_MAX - header) throw std::bad_alloc();
  void* memory = ::operator new(header + bytes.size());
  auto* block = new (memory) Block{};
  block->count.store(1, std::memory_order_relaxed);
  if (is_long) {
    block->short_length = Block::kLongLength;
    const std::uint64_t length = bytes.size();
    std::memcpy(block->start(), &length, sizeof length);
  } else {
    block->short_length = static_cast<std::uint32_t>(bytes.size());
  }
  std::memcpy(block->start() + (header - sizeof(Block)), bytes.data(), bytes.size());
  block_ = block;
}

void Bytes::release() noexcept {
  if (block_ == nullptr) return;
  // The last owner must see every write made through other owners before freeing: their
  // decrements release, and this load and the decrement below acquire.
  const std::uint32_t count = block_->count.load(std::memory_order_acquire);
  if (count >= Block::kStickyCount) return;
  // A sole owner needs no locked decrement: no other copy exists that could be copied or
  // released meanwhile, since copying needs a copy in hand.
  if (count == 1 || block_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    if (block_->in_slab()) {
      ElementSlabs::give_back(block_);
    } else {
      block_->~Block();
      ::operator delete(block_);
    }
  }
  block_ = nullptr;
}

namespace {

// splitmix64: turns a counter into well-spread 64-bit values.
std::uint64_t mix(std::uint64_t x) noexcept {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t process_seed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

std::uint64_t fresh_seed() noexcept {
  // One draw from the system's random source per process; each map then mixes in its own
  // counter value, which is as unpredictable as the process seed and costs no system call.
  static const std::uint64_t base = process_seed();
  static std::atomic<std::uint64_t> counter{0};
  return mix(base + counter.fetch_add(1, std::memory_order_relaxed) * 0xD1B54A32D192ED03ull);
}

std::size_t BytesHash::operator()(std::string_view bytes) const noexcept {
  return absl::HashOf(seed, absl::string_view(bytes.data(), bytes.size()));
}

}  // namespace halyard::store
