/*
 * Moves, grows and frees the mapped block behind a FileBuffer, which has one owner at a time.
 */
#include "halyard/src/persist/file_buffer.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/os/memory.h"

namespace halyard::persist {

FileBuffer::FileBuffer(FileBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

FileBuffer& FileBuffer::operator=(FileBuffer&& other) noexcept {
  // The old block ends up in `taken` and is unmapped on return. Assigning a buffer to itself gives
  // its own block back.
  FileBuffer taken(std::move(other));
  std::swap(data_, taken.data_);
  std::swap(size_, taken.size_);
  std::swap(capacity_, taken.capacity_);
  return *this;
}

FileBuffer::~FileBuffer() {
  if (data_ != nullptr) platform::os::UnmapBlock(data_, capacity_);
}

void FileBuffer::reserve_more(std::size_t more) {
  if (more <= capacity_ - size_) return;
  // Keeps the sum and the doubling below from wrapping around.
  if (more > static_cast<std::size_t>(-1) / 2 - size_) throw std::bad_alloc();
  // At least doubles: 3 MiB used of 4 with 2 more wanted asks for 8, not 5.
  const std::size_t wanted =
      platform::os::RoundUpToHugePages(std::max(size_ + more, capacity_ * 2));
  void* mapped = data_ == nullptr ? platform::os::MapBlock(wanted)
                                  : platform::os::GrowBlock(data_, capacity_, wanted);
  if (mapped == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(mapped);
  capacity_ = wanted;
}

}  // namespace halyard::persist
