// A growable byte buffer for a whole data file: mapped memory asked for in huge pages, grown by
// remapping rather than copying, and never filled with zeros first, so a file of tens of
// megabytes is built or read without a page fault per 4 KiB and without a copy per doubling.
//
// Threading: one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace halyard::persist {

class FileBuffer {
 public:
  FileBuffer() = default;
  FileBuffer(FileBuffer&& other) noexcept;
  FileBuffer& operator=(FileBuffer&& other) noexcept;
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  ~FileBuffer();

  // Makes room for `more` bytes past size(); throws std::bad_alloc when the memory is not there.
  void reserve_more(std::size_t more);
  // The room past size(), at least as much as the last reserve_more asked for.
  char* end() { return data_ + size_; }
  std::size_t room() const { return capacity_ - size_; }
  // Counts `n` bytes written at end() as part of the content.
  void grow_by(std::size_t n) { size_ += n; }
  // Drops the content past `n` bytes.
  void shrink_to(std::size_t n) { size_ = n; }

  char* data() { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace halyard::persist
