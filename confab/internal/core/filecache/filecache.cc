/*
 * Stores each payload as a JSON envelope in a file named after its key, and reads it back while it
 * is fresh. Set encodes the envelope first, then takes the key's mutex, makes the folder, takes
 * the lock file and replaces the entry through a temporary file. Get takes no lock and relies on
 * that replacement for whole entries. Stale entries are not removed on reading; they stay until a
 * later Set replaces them.
 */
#include "confab/internal/core/filecache/filecache.h"

#include <cerrno>
#include <limits>

#include "confab/internal/core/filelock/filelock.h"
#include "platform/crypto/base64.h"
#include "platform/fs/fs.h"
#include "platform/json/fields.h"
#include "platform/text/ascii.h"
#include "platform/time/time.h"

namespace confab::internal::core::filecache {
namespace {

using exception::Format;

constexpr std::size_t kMaxKeyLength = 200;
// An entry holds one compact schema, a field list of some kilobytes, in base64; a larger file is
// not an entry the cache wrote, and is a miss unread.
constexpr std::uint64_t kMaxEntryBytes = 4 * 1024 * 1024;

struct envelope {
  std::int64_t cached_at = 0;
  std::int64_t ttl_seconds = 0;
  std::string payload;  // standard base64

  // An entry cached at 1000 for 60 seconds is fresh at 1059 and stale at 1060. Both numbers come
  // from a file and may be huge, so a sum that overflows is taken as the largest time instead of
  // wrapping into the past.
  bool isFresh(std::int64_t now) const {
    if (ttl_seconds <= 0) return false;
    std::int64_t expires = 0;
    if (__builtin_add_overflow(cached_at, ttl_seconds, &expires)) {
      expires = std::numeric_limits<std::int64_t>::max();
    }
    return now < expires;
  }
};

template <class Visitor>
void Fields(envelope& entry, Visitor& field) {
  field("cached_at", entry.cached_at);
  field("ttl_seconds", entry.ttl_seconds);
  field("payload", entry.payload);
}

// With "/" outside the allowed set and a leading "." refused, neither ".." nor a nested path gets
// through. The leading dot also keeps keys apart from the temporary files that atomicWrite names.
bool validateKey(const std::string& key) {
  if (key.empty() || key.size() > kMaxKeyLength || key.front() == '.') return false;
  for (const char c : key) {
    const bool allowed = platform::text::IsAsciiAlphanumeric(c) || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

Error FromFs(const platform::fs::Error& error) { return Error::FromLayer(error); }

}  // namespace

Cache::Cache(std::string dir, Clock clock) : dir_(std::move(dir)), clock_(std::move(clock)) {}

std::unique_ptr<Cache> New(std::string dir) { return std::make_unique<Cache>(std::move(dir)); }

tl::expected<std::optional<std::string>, Error> Cache::Get(const std::string& key) const {
  // A bad key is merely a miss when reading, whereas Set reports it as an error.
  if (!validateKey(key)) return std::nullopt;
  auto text = platform::fs::ReadCheckedFile(
      dataPath(key), {.max_bytes = kMaxEntryBytes, .refuse_link = false, .owned = false});
  if (!text) {
    const platform::fs::ReadError& failed = text.error();
    // A pipe, device or socket, or a file larger than an entry, cannot hold an entry: a miss, as
    // a file that does not decode is. A folder stays an error, as reading it is.
    const bool odd_file =
        failed.failure == platform::fs::ReadFailure::kNotRegularFile && failed.error.code != EISDIR;
    if (failed.error.IsNotFound() || odd_file ||
        failed.failure == platform::fs::ReadFailure::kTooLarge) {
      return std::nullopt;
    }
    return tl::unexpected(Error::Wrap(Format("filecache: read %s: ", key), FromFs(failed.error)));
  }
  envelope entry;
  if (!platform::json::Decode(*text, entry)) return std::nullopt;
  auto payload = platform::crypto::DecodeBase64(entry.payload);
  // The clock is read after the file, so freshness is judged at the end of the read.
  if (!payload || !entry.isFresh(platform::time::UnixSeconds(clock_()))) return std::nullopt;
  return std::move(*payload);
}

tl::expected<void, Error> Cache::Set(const std::string& key, std::string_view payload,
                                     std::chrono::nanoseconds ttl) {
  // Returns before the key is checked and leaves an existing entry under the key as it was.
  if (ttl <= std::chrono::nanoseconds::zero()) return {};
  if (!validateKey(key)) return tl::unexpected(Error::New("filecache: invalid key"));
  const envelope entry{platform::time::UnixSeconds(clock_()),
                       std::chrono::duration_cast<std::chrono::seconds>(ttl).count(),
                       platform::crypto::EncodeBase64(payload)};
  auto json = platform::json::Encode(entry);
  if (!json) {
    return tl::unexpected(
        Error::Wrap("filecache: marshal envelope: ", Error::New(json.error().message)));
  }
  // Held until the function returns, so threads of this process queue here before they compete for
  // the lock file. The folder must be made before WithLock, because the lock file lies inside it.
  std::scoped_lock key_lock(keyMu(key));
  if (auto made = platform::fs::MakeFolders(dir_, 0700); !made) {
    return tl::unexpected(Error::Wrap(Format("filecache: mkdir %s: ", dir_), FromFs(made.error())));
  }
  return filelock::WithLock(dataPath(key) + ".lock", [&] { return atomicWrite(key, *json); });
}

// Holds mu_ only for the lookup, so a slow write of one key does not hold up the others. The
// reference stays valid after mu_ is released because entries are never erased from keys_.
std::mutex& Cache::keyMu(const std::string& key) {
  std::scoped_lock lock(mu_);
  auto& slot = keys_[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

tl::expected<void, Error> Cache::atomicWrite(const std::string& key, const std::string& envelope) {
  const std::string path = dataPath(key);
  auto replaced = platform::fs::ReplaceFile(path, envelope, 0600, {},
                                            platform::fs::TempName{".filecache-tmp-", ""});
  if (replaced) return {};
  const auto& failure = replaced.error();
  const Error cause = FromFs(failure.error);
  // Names the step that failed, with the temporary path where that helps to find the file.
  switch (failure.step) {
    case platform::fs::ReplaceStep::kCreate:
      return tl::unexpected(Error::Wrap("filecache: create tmp: ", cause));
    case platform::fs::ReplaceStep::kWrite:
      return tl::unexpected(
          Error::Wrap(Format("filecache: write tmp %s: ", failure.temp_path), cause));
    case platform::fs::ReplaceStep::kSync:
      return tl::unexpected(
          Error::Wrap(Format("filecache: sync tmp %s: ", failure.temp_path), cause));
    case platform::fs::ReplaceStep::kClose:
      return tl::unexpected(
          Error::Wrap(Format("filecache: close tmp %s: ", failure.temp_path), cause));
    case platform::fs::ReplaceStep::kRename:
      // Leaves the switch for the rename error below, which names both paths.
      break;
    case platform::fs::ReplaceStep::kOpenFolder:
    case platform::fs::ReplaceStep::kSyncFolder:
      return tl::unexpected(Error::Wrap("filecache: sync dir: ", cause));
  }
  return tl::unexpected(
      Error::Wrap(Format("filecache: rename %s -> %s: ", failure.temp_path, path), cause));
}

}  // namespace confab::internal::core::filecache
