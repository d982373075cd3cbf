#include "halyard/src/scripting/state_arena.h"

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

StateArena::StateArena() noexcept : bytes_(new (std::nothrow) std::byte[kCapacity]) {}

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
      std::memcpy(&head, block, sizeof head);
      return block;
    }
  }
  if (size <= kCapacity - books_.used && room_for(size) <= kCapacity - books_.used) {
    void* block = bytes_.get() + books_.used;
    books_.used += room_for(size);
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
  if (size == 0 || size > kMostKept) return;
  void*& head = books_.free[class_of(size)];
  std::memcpy(block, &head, sizeof head);
  head = block;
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

void StateArena::clear() noexcept { books_ = Books{}; }

bool StateArena::save() noexcept {
  saved_bytes_.reset(new (std::nothrow) std::byte[books_.used]);
  if (saved_bytes_ == nullptr) return false;
  std::memcpy(saved_bytes_.get(), bytes_.get(), books_.used);
  saved_books_ = books_;
  return true;
}

void StateArena::restore() noexcept {
  std::memcpy(bytes_.get(), saved_bytes_.get(), saved_books_.used);
  books_ = saved_books_;
}

}  // namespace halyard::scripting
