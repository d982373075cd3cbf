#include "halyard/src/scripting/state_arena.h"

#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace halyard::scripting {

namespace {

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= StateArena::kGrain,
              "pieces must be aligned for every Lua object");

// The room a piece of `size` bytes takes; only for sizes within the capacity.
constexpr std::size_t room_for(std::size_t size) {
  return (size + StateArena::kGrain - 1) / StateArena::kGrain * StateArena::kGrain;
}

constexpr std::size_t class_of(std::size_t size) { return room_for(size) / StateArena::kGrain - 1; }

}  // namespace

// Under the address sanitizer, the bytes that no piece in use covers are poisoned, so that a
// use of freed Lua memory is caught as it is on the heap; elsewhere these are no-ops.
void StateArena::poison_unused() noexcept {
  if (!usable()) return;
  ASAN_POISON_MEMORY_REGION(bytes_.get() + books_.used, kCapacity - books_.used);
#if defined(__SANITIZE_ADDRESS__)
  for (std::size_t size_class = 0; size_class < kClasses; ++size_class) {
    for (void* block = books_.free[size_class]; block != nullptr;) {
      void* next = nullptr;
      std::memcpy(&next, block, sizeof next);
      ASAN_POISON_MEMORY_REGION(block, (size_class + 1) * kGrain);
      block = next;
    }
  }
#endif
}

StateArena::StateArena() noexcept : bytes_(new (std::nothrow) std::byte[kCapacity]) {
  poison_unused();
}

bool StateArena::inside(const void* block) const noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const auto start = reinterpret_cast<std::uintptr_t>(bytes_.get());
  return address >= start && address - start < kCapacity;
}

void* StateArena::take(std::size_t size) noexcept {
  if (size <= kMostKept) {
    void*& head = books_.free[class_of(size)];
    if (head != nullptr) {
      void* block = head;
      ASAN_UNPOISON_MEMORY_REGION(block, room_for(size));
      std::memcpy(&head, block, sizeof head);
      return block;
    }
  }
  if (size <= kCapacity - books_.used && room_for(size) <= kCapacity - books_.used) {
    void* block = bytes_.get() + books_.used;
    books_.used += room_for(size);
    ASAN_UNPOISON_MEMORY_REGION(block, room_for(size));
    return block;
  }
  books_.spilled = true;
  return std::malloc(size);
}

void StateArena::give_back(void* block, std::size_t size) noexcept {
  if (!inside(block)) {
    std::free(block);
    return;
  }
  if (size == 0 || size > kMostKept) {
    ASAN_POISON_MEMORY_REGION(block, size);
    return;
  }
  void*& head = books_.free[class_of(size)];
  std::memcpy(block, &head, sizeof head);
  head = block;
  ASAN_POISON_MEMORY_REGION(block, room_for(size));
}

void* StateArena::allocate(void* arena, void* block, std::size_t old_size,
                           std::size_t new_size) noexcept {
  auto& self = *static_cast<StateArena*>(arena);
  if (new_size == 0) {
    if (block != nullptr) self.give_back(block, old_size);
    return nullptr;
  }
  if (block == nullptr) return self.take(new_size);  // old_size names the object's kind
  if (!self.inside(block)) {
    void* moved = std::realloc(block, new_size);
    // Shrinking must not fail: the block stays as it is.
    return moved == nullptr && new_size <= old_size ? block : moved;
  }
  // A piece has at least the room of its current size.
  if (new_size <= room_for(old_size)) return block;
  void* moved = self.take(new_size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, old_size);
  self.give_back(block, old_size);
  return moved;
}

void StateArena::clear() noexcept {
  books_ = Books{};
  poison_unused();
}

bool StateArena::save() noexcept {
  saved_bytes_.reset(new (std::nothrow) std::byte[books_.used]);
  if (saved_bytes_ == nullptr) return false;
  ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), books_.used);
  std::memcpy(saved_bytes_.get(), bytes_.get(), books_.used);
  saved_books_ = books_;
  poison_unused();
  return true;
}

void StateArena::restore() noexcept {
  ASAN_UNPOISON_MEMORY_REGION(bytes_.get(), kCapacity);
  std::memcpy(bytes_.get(), saved_bytes_.get(), saved_books_.used);
  books_ = saved_books_;
  poison_unused();
}

}  // namespace halyard::scripting
