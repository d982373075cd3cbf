// A small cache of byte payloads in files: one file per key in one folder, each entry with its
// own lifetime.
//
// An entry file holds the JSON object {"cached_at": <unix seconds>, "ttl_seconds": <whole
// seconds>, "payload": <standard base64>}; it is fresh while the lifetime is above 0 and the
// current unix second lies before cached_at + ttl_seconds. Keys are 1 to 200 ASCII letters,
// digits, ".", "_" and "-", not beginning with "."; anything else is refused, so a key never
// names a path outside the folder.
//
// Threading: one Cache may be shared by threads. Writers of one key take turns through a lock
// per key inside the process and through the key's lock file "<key>.lock" between processes;
// readers take no lock and see a whole old or a whole new entry.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"
#include "platform/time/time.h"

namespace confab::internal::core::filecache {

using exception::Error;

using platform::time::Clock;

class Cache {
 public:
  // A cache over `dir`, which is made only when something is stored.
  explicit Cache(std::string dir, Clock clock = platform::time::SystemNow);

  // The payload of a fresh entry; nothing for an invalid key, a missing, stale or malformed
  // entry, and for an entry path that is not a regular file of at most 4 MiB (a pipe or device
  // there is never waited on). Fails only when such a file exists but cannot be read.
  tl::expected<std::optional<std::string>, Error> Get(const std::string& key) const;

  // Stores `payload` for `ttl` (whole seconds count; a lifetime of 0 or less stores nothing).
  tl::expected<void, Error> Set(const std::string& key, std::string_view payload,
                                std::chrono::nanoseconds ttl);

 private:
  std::mutex& keyMu(const std::string& key);
  tl::expected<void, Error> atomicWrite(const std::string& key, const std::string& envelope);
  std::string dataPath(const std::string& key) const { return dir_ + "/" + key; }

  const std::string dir_;
  const Clock clock_;
  std::mutex mu_;
  // One lock per key, made on first use and kept; guarded by mu_.
  std::map<std::string, std::unique_ptr<std::mutex>> keys_;
};

// A cache over `dir` on the system clock.
std::unique_ptr<Cache> New(std::string dir);

}  // namespace confab::internal::core::filecache
