// ZIP archives built in memory, for writing to a file in one piece.
//
// Every entry is compressed with Deflate, dated 1980-01-01 00:00 (the earliest date the format
// can hold), marked as a regular file of mode 0600 and given no extra fields, so the same entries
// always give the same bytes. Archives past the classic format's 4 GiB or 65535 entries use its
// 64-bit extension.
//
// Threading: an ArchiveWriter is used by one thread at a time; separate writers are independent.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace platform::zip {

struct Error {
  std::string message;
};

class ArchiveWriter {
 public:
  ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter();

  // Adds the entry `name` whose content is `parts` joined in order. The parts are not copied:
  // they must stay alive and unchanged until Finish, which compresses them. A name given twice
  // is refused.
  tl::expected<void, Error> Add(const std::string& name,
                                const std::vector<std::string_view>& parts);

  // Compresses the entries in the order they were added and gives the whole archive, central
  // directory included. The writer takes no entries afterwards.
  tl::expected<std::string, Error> Finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::zip
