// The memory of a reusable Lua state: one block of fixed capacity, handed out in 16-byte
// steps, with freed small pieces kept for reuse, and a saved copy that puts the block back
// exactly as it was. A state built inside the arena and saved can be brought back, byte for
// byte, by restore: its objects sit at the same addresses, so the copy is the state itself.
//
// Requests the arena cannot meet go to the heap. The state's own closing frees those, so
// they never outlive the state; but a saved copy is only whole when nothing of the state was
// on the heap at the time (`all_inside`).
//
// Threading: one thread at a time.
#pragma once

#include <cstddef>
#include <memory>

namespace halyard::scripting {

class StateArena {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;
  // Pieces up to this size are kept on free lists once freed; larger ones wait for `clear`
  // or `restore`.
  static constexpr std::size_t kMostKept = 512;
  static constexpr std::size_t kGrain = 16;

  // Takes its block from the heap; without one (memory short) the arena is not `usable`.
  StateArena() noexcept;
  StateArena(const StateArena&) = delete;
  StateArena& operator=(const StateArena&) = delete;

  // The allocator function of a state whose allocator data is the arena (lua_Alloc).
  static void* allocate(void* arena, void* block, std::size_t old_size,
                        std::size_t new_size) noexcept;

  bool usable() const noexcept { return bytes_ != nullptr; }
  // Forgets every piece handed out.
  void clear() noexcept;
  // Whether every piece handed out since the last clear came from the arena.
  bool all_inside() const noexcept { return !books_.spilled; }
  // Keeps a copy of the arena as it is now; false when memory for it ran out.
  bool save() noexcept;
  // Puts the saved copy back; the pieces handed out since are forgotten, so the state that
  // lived in them must have been closed.
  void restore() noexcept;

 private:
  static constexpr std::size_t kClasses = kMostKept / kGrain;

  // Everything the arena knows besides the bytes; saved and restored with them.
  struct Books {
    std::size_t used = 0;
    // Heads of the free lists, by size class; a free piece holds the next one's address.
    void* free[kClasses] = {};
    bool spilled = false;
  };

  bool inside(const void* block) const noexcept;
  void poison_unused() noexcept;
  void* take(std::size_t size) noexcept;
  void give_back(void* block, std::size_t size) noexcept;

  std::unique_ptr<std::byte[]> bytes_;
  Books books_;
  std::unique_ptr<std::byte[]> saved_bytes_;
  Books saved_books_;
};

}  // namespace halyard::scripting
