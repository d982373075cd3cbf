// A file descriptor with exactly one owner, closed when the owner lets it go: on destruction, on
// Reset, or through Close, which alone reports the close's failure (some file systems report a
// failed write only then). Moving hands the descriptor over and leaves the source empty (-1).
//
// Threading: one owner at a time; the object is not shared between threads.
#pragma once

#include <utility>

namespace platform::os {

class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.descriptor_, -1));
    return *this;
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() { Reset(); }

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }

  // Closes the descriptor held (its failure ignored) and takes `descriptor` instead.
  void Reset(int descriptor = -1);
  // Closes the descriptor held: 0, or -1 with errno set. The descriptor is gone either way.
  int Close();
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_ = -1;
};

}  // namespace platform::os
