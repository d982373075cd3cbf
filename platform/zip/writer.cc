/*
 * Builds the archive in a libzip memory buffer. Add only registers sources that point at the
 * caller's bytes; the compression runs in Finish, when zip_close writes into the buffer, and
 * ReadBack then copies the result out. The archive handle doubles as the state: while it is set,
 * calls go through, and once it is null they answer with the stored fault.
 */
#include <zip.h>

#include <cstdint>

#include "platform/zip/zip.h"

namespace platform::zip {
namespace {

// DOS date of 1980-01-01 (day 1, month 1, year 0 counted from 1980) and time 00:00:00.
constexpr std::uint16_t kDosDate = (1 << 5) | 1;
constexpr std::uint16_t kDosTime = 0;
// Regular file, read and write for the owner only, in the upper half as the format keeps it.
constexpr std::uint32_t kUnixAttributes = 0100600u << 16;

// Copies libzip's text into the Error, so it must run while the object that owns `error` still
// exists. A duplicate name gives "add entry: File already exists".
tl::unexpected<Error> Fail(std::string_view what, zip_error_t* error) {
  return tl::unexpected(Error{std::string(what) + ": " + zip_error_strerror(error)});
}

}  // namespace

class ArchiveWriter::Impl {
 public:
  // A constructor failure is not reported here: it leaves archive_ null and fault_ set, and the
  // first Add or Finish returns it.
  Impl() {
    zip_error_t error;
    zip_error_init(&error);
    // The source outlives the archive handle (kept by one extra reference), so that the bytes
    // written on close can be read back out of it.
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer_ == nullptr) {
      fault_ = Error{std::string("create archive buffer: ") + zip_error_strerror(&error)};
    } else {
      // Closing or discarding the archive releases one reference; this second one is released by
      // the destructor.
      zip_source_keep(buffer_);
      archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
      if (archive_ == nullptr) {
        fault_ = Error{std::string("open archive: ") + zip_error_strerror(&error)};
      }
    }
    zip_error_fini(&error);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    // Only an archive that was never finished is still here; it is dropped without being written.
    if (archive_ != nullptr) zip_discard(archive_);
    if (buffer_ != nullptr) zip_source_free(buffer_);
  }

  tl::expected<void, Error> Add(const std::string& name,
                                const std::vector<std::string_view>& parts) {
    if (auto usable = Usable(); !usable) return usable;
    // The list itself is local to this call, but the bytes its fragments point at are read later,
    // in Finish.
    std::vector<zip_buffer_fragment_t> fragments;
    fragments.reserve(parts.size());
    for (std::string_view part : parts) {
      // libzip only reads through this pointer; the cast drops a const it does not declare.
      fragments.push_back({reinterpret_cast<zip_uint8_t*>(const_cast<char*>(part.data())),
                           static_cast<zip_uint64_t>(part.size())});
    }
    zip_source_t* content =
        zip_source_buffer_fragment(archive_, fragments.data(), fragments.size(), 0);
    if (content == nullptr) return Fail("entry content", zip_get_error(archive_));
    // Without an overwrite flag libzip refuses a name that is already present. On success the
    // archive owns `content`; on failure it stays with the caller, hence the free below.
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), content, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(content);
      return Fail("add entry", zip_get_error(archive_));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The fields are set explicitly because libzip would otherwise choose the method and date
    // itself, and a current date would make equal entries give different bytes.
    if (zip_set_file_compression(archive_, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive_, at, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, kUnixAttributes) != 0) {
      return Fail("set entry fields", zip_get_error(archive_));
    }
    return {};
  }

  tl::expected<std::string, Error> Finish() {
    if (auto usable = Usable(); !usable) return tl::unexpected(usable.error());
    zip_t* archive = archive_;
    // Cleared before the close, because a successful zip_close frees the handle and the destructor
    // must not discard it again.
    archive_ = nullptr;
    if (zip_close(archive) != 0) {
      // A failed zip_close leaves the handle alive. The message is taken from it first, then it is
      // discarded, and the same error answers later calls.
      auto failed = Fail("close archive", zip_get_error(archive));
      zip_discard(archive);
      fault_ = failed.value();
      return failed;
    }
    // Set before reading back, so later calls are refused even when ReadBack fails.
    fault_ = Error{"the archive is already finished"};
    return ReadBack();
  }

 private:
  // Relies on fault_ being filled wherever archive_ ends up null, which the constructor and Finish
  // both do.
  tl::expected<void, Error> Usable() const {
    if (archive_ == nullptr) return tl::unexpected(fault_);
    return {};
  }

  tl::expected<std::string, Error> ReadBack() {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A stat can succeed without knowing the size, so the valid bit is checked before stat.size is
    // used.
    if (zip_source_stat(buffer_, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      return Fail("size of archive", zip_source_error(buffer_));
    }
    if (zip_source_open(buffer_) != 0) return Fail("reopen archive", zip_source_error(buffer_));
    std::string bytes(stat.size, '\0');
    const zip_int64_t read = zip_source_read(buffer_, bytes.data(), bytes.size());
    zip_source_close(buffer_);
    // The sign is tested first, since a read error of -1 would turn into a huge value in the
    // unsigned comparison.
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
      return tl::unexpected(Error{"read archive back: short read"});
    }
    return bytes;
  }

  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
  // Why the writer takes no more calls, once archive_ is gone.
  Error fault_;
};

ArchiveWriter::ArchiveWriter() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
ArchiveWriter::~ArchiveWriter() = default;

tl::expected<void, Error> ArchiveWriter::Add(const std::string& name,
                                             const std::vector<std::string_view>& parts) {
  return impl_->Add(name, parts);
}

tl::expected<std::string, Error> ArchiveWriter::Finish() { return impl_->Finish(); }

}  // namespace platform::zip
