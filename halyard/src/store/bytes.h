// Bytes: the immutable, shared byte string that keys, fields, members and values are made of.
//
// One block holds the reference count, the length and the bytes, so a copy costs one atomic
// increment and never copies the bytes. The empty string owns no block. A block comes from the
// heap, or from the slabs of a large value or of a key map (element_slabs.h), which its last copy
// gives it back to.
//
// Threading: a Bytes object is a value; copies of one Bytes may be used and destroyed on any
// threads at once (the count is atomic, the bytes never change). One Bytes object must not be
// assigned on one thread while another thread reads it.
//
// BytesHash and BytesEqual make hash maps keyed by Bytes that can be searched with any
// std::string_view. Every BytesHash carries its own seed, drawn at random by fresh(), so two
// maps walk the same keys in different orders.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace halyard::store {

class Bytes {
 public:
  Bytes() noexcept = default;
  explicit Bytes(std::string_view bytes);
  Bytes(const Bytes& other) noexcept : block_(other.block_) { retain(); }
  Bytes(Bytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Bytes& operator=(const Bytes& other) noexcept {
    Bytes copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  Bytes& operator=(Bytes&& other) noexcept {
    Bytes taken(std::move(other));
    std::swap(block_, taken.block_);
    return *this;
  }
  ~Bytes() { release(); }

  const char* data() const noexcept { return block_ == nullptr ? "" : block_->bytes(); }
  std::size_t size() const noexcept { return block_ == nullptr ? 0 : block_->size(); }
  bool empty() const noexcept { return size() == 0; }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  std::string to_string() const { return std::string(view()); }
  // Whether the bytes lie in slabs (a value's or a key map's, element_slabs.h), not on the heap.
  bool in_slab() const noexcept { return block_ != nullptr && block_->in_slab(); }
  // Which string this is, not what it holds: equal for copies of one Bytes, different for two
  // strings made apart while both live (the empty string is the one exception: all are null).
  const void* identity() const noexcept { return block_; }

  // Byte-wise comparison with the bytes taken as unsigned values.
  friend bool operator==(const Bytes& a, const Bytes& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend bool operator==(const Bytes& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Bytes& a, const Bytes& b) noexcept {
    return a.view() <=> b.view();
  }

 private:
  friend class ValueData;
  friend class ElementSlabs;

  // Header of the block. Lengths below kInSlab live in `short_length`; longer strings (never in a
  // slab) store kLongLength there and their 64-bit length in the 8 bytes after the header. A
  // block in slabs has kInSlab set, its length in the low kSlabLengthBits and, above
  // them, its distance from the start of its chunk in 8-byte steps (element_slabs.h).
  // The count saturates: once it reaches kStickyCount the block is never freed, so no number
  // of copies can wrap it to zero.
  struct Block {
    static constexpr std::uint32_t kLongLength = 0xFFFFFFFFu;
    static constexpr std::uint32_t kInSlab = 0x80000000u;
    static constexpr std::uint32_t kStickyCount = 0x80000000u;
    static constexpr unsigned kSlabLengthBits = 7;
    static constexpr std::uint32_t kSlabLengthMask = (1u << kSlabLengthBits) - 1;

    std::atomic<std::uint32_t> count;
    std::uint32_t short_length;

    bool is_long() const noexcept { return short_length == kLongLength; }
    bool in_slab() const noexcept { return in_slab(short_length); }
    // Whether a header word (`short_length`) marks a block in slabs.
    static constexpr bool in_slab(std::uint32_t word) noexcept {
      return word != kLongLength && (word & kInSlab) != 0;
    }
    char* start() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* start() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    const char* bytes() const noexcept {
      return is_long() ? start() + sizeof(std::uint64_t) : start();
    }
    std::size_t size() const noexcept {
      if (short_length < kInSlab) return short_length;
      if (!is_long()) return short_length & kSlabLengthMask;
      std::uint64_t length;
      std::memcpy(&length, start(), sizeof length);
      return static_cast<std::size_t>(length);
    }
  };
  static_assert(sizeof(Block) == 8);

  void retain() const noexcept {
    if (block_ != nullptr) {
      auto before = block_->count.fetch_add(1, std::memory_order_relaxed);
      if (before >= Block::kStickyCount)
        block_->count.store(Block::kStickyCount, std::memory_order_relaxed);
    }
  }
  void release() noexcept;

  // For ValueData, which keeps the block pointer in a tagged word of its own.
  void* into_raw() noexcept { return std::exchange(block_, nullptr); }
  static Bytes from_raw(void* block) noexcept {
    Bytes bytes;
    bytes.block_ = static_cast<Block*>(block);
    return bytes;
  }
  static std::string_view view_raw(const void* block) noexcept {
    if (block == nullptr) return {};
    const auto* header = static_cast<const Block*>(block);
    return {header->bytes(), header->size()};
  }
  static Bytes copy_raw(void* block) noexcept {
    Bytes bytes = from_raw(block);
    bytes.retain();
    return bytes;
  }

  Block* block_ = nullptr;
};

static_assert(sizeof(Bytes) == sizeof(void*));

// Draws a random 64-bit seed for a new hash map.
std::uint64_t fresh_seed() noexcept;

struct BytesHash {
  using is_transparent = void;

  static BytesHash fresh() noexcept { return BytesHash{fresh_seed()}; }
  std::size_t operator()(std::string_view bytes) const noexcept;
  std::size_t operator()(const Bytes& bytes) const noexcept { return (*this)(bytes.view()); }

  std::uint64_t seed = 0;
};

struct BytesEqual {
  using is_transparent = void;

  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

}  // namespace halyard::store
