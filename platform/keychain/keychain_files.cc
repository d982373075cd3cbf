/*
 * Turns a service and account into one file path and does all keychain work on that path through
 * platform/fs. Every operation goes through ItemPath first, so a pair whose name is too long fails
 * before any file is touched. Write makes and restricts the folder, then replaces the item with
 * marked text; Read takes the marker off again. The object holds only the folder path, so nothing
 * is cached between calls.
 */
#include <string>
#include <vector>

#include "platform/crypto/base64.h"
#include "platform/crypto/digest.h"
#include "platform/fs/fs.h"
#include "platform/keychain/keychain.h"
#include "platform/os/environment.h"

namespace platform::keychain {
namespace {

// The longest file name the file systems we run on accept.
constexpr std::size_t kMaxFileName = 255;
// Items are small secrets (keys, tokens); a larger file is not one this store wrote, and reading
// it whole would only cost memory.
constexpr std::uint64_t kMaxItemBytes = 1024 * 1024;

// Leaves unreadable_item false, so Read has to set it itself.
Error FromFs(const fs::Error& error) {
  return Error{error.IsNotFound() ? ErrorKind::kNotFound : ErrorKind::kFailed, error.message};
}

tl::expected<std::string, Error> DecodeStored(const std::string& stored) {
  std::string_view text = stored;
  // Starting from the stored text itself means a text with neither marker falls through both
  // branches and is returned unchanged.
  tl::expected<std::string, crypto::Error> decoded = stored;
  if (text.starts_with(kBase64Marker)) {
    decoded = crypto::DecodeBase64(text.substr(kBase64Marker.size()));
  } else if (text.starts_with(kHexMarker)) {
    decoded = crypto::DecodeHex(text.substr(kHexMarker.size()));
  }
  if (!decoded) {
    return tl::unexpected(
        Error{ErrorKind::kFailed, "decode keychain item: " + decoded.error().message, true});
  }
  return *decoded;
}

}  // namespace

tl::expected<Keychain, Error> Keychain::ForCurrentUser(std::string_view name) {
  // A relative data folder would depend on the working folder; the convention ignores it.
  if (const std::string data = os::Environment("XDG_DATA_HOME"); data.starts_with('/')) {
    // The data folder is tried before the home folder is looked up, so an unknown home does no
    // harm when XDG_DATA_HOME is absolute.
    return Keychain(data + "/" + std::string(name));
  }
  auto home = fs::HomeFolder();
  if (!home) return tl::unexpected(FromFs(home.error()));
  return Keychain(*home + "/.local/share/" + std::string(name));
}

tl::expected<std::string, Error> Keychain::ItemPath(std::string_view service,
                                                    std::string_view account) const {
  // Hex digits contain neither '.' nor '/', so the one dot separates the two parts unambiguously
  // and the name cannot leave the folder: "a" and "b.c" give "61.622e63". Each byte takes two
  // digits, so service and account together may have at most 127 bytes (2 * 127 + 1 = 255).
  std::string name = crypto::EncodeHex(service) + "." + crypto::EncodeHex(account);
  if (name.size() > kMaxFileName) {
    return tl::unexpected(Error{ErrorKind::kFailed, "keychain item name too long"});
  }
  return folder_ + "/" + name;
}

tl::expected<std::string, Error> Keychain::Read(std::string_view service,
                                                std::string_view account) const {
  auto path = ItemPath(service, account);
  if (!path) return tl::unexpected(path.error());
  auto stored = fs::ReadOwnedRegularFile(*path, kMaxItemBytes);
  if (!stored) {
    Error failed = FromFs(stored.error().error);
    // A lookup failure, such as a missing item or an unreachable folder, does not blame the item;
    // any other failure does.
    failed.unreadable_item = stored.error().failure != fs::ReadFailure::kLookup;
    return tl::unexpected(std::move(failed));
  }
  return DecodeStored(*stored);
}

tl::expected<void, Error> Keychain::Write(std::string_view service, std::string_view account,
                                          std::string_view value) const {
  auto path = ItemPath(service, account);
  if (!path) return tl::unexpected(path.error());
  if (auto made = fs::MakeFolders(folder_, 0700); !made) {
    return tl::unexpected(FromFs(made.error()));
  }
  // The folder may already exist with a wider mode, so the mode is set on each write.
  if (auto restricted = fs::SetMode(folder_, 0700); !restricted) {
    return tl::unexpected(FromFs(restricted.error()));
  }
  // The marker is written for every value, so a value that itself begins with "hex:" still reads
  // back as it was.
  std::string stored = std::string(kBase64Marker) + crypto::EncodeBase64(value);
  if (auto replaced = fs::ReplaceFile(*path, stored, 0600); !replaced) {
    // The kind is fixed rather than mapped by FromFs, so a failed replacement is not reported as a
    // missing item.
    return tl::unexpected(Error{ErrorKind::kFailed, replaced.error().error.message});
  }
  return {};
}

tl::expected<void, Error> Keychain::Remove(std::string_view service,
                                           std::string_view account) const {
  auto path = ItemPath(service, account);
  if (!path) return tl::unexpected(path.error());
  if (auto removed = fs::RemoveEntry(*path); !removed) {
    return tl::unexpected(FromFs(removed.error()));
  }
  return {};
}

tl::expected<void, Error> Keychain::RemoveLeftTemporaries(std::string_view service,
                                                          std::string_view account,
                                                          std::vector<std::string>& removed) const {
  auto path = ItemPath(service, account);
  if (!path) return tl::unexpected(path.error());
  // ItemPath returns the folder, a slash and the name; skipping the folder's length plus one
  // leaves the bare file name that the sweep matches.
  auto swept =
      fs::RemoveLeftTemporaries(folder_, fs::OnlyTarget(path->substr(folder_.size() + 1)), removed);
  if (!swept) return tl::unexpected(FromFs(swept.error().error));
  return {};
}

}  // namespace platform::keychain
