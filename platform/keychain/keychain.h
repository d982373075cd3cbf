// Generic passwords found by service and account, as the system keychain keeps them.
//
// On this machine the keychain is a stand-in kept in files: one folder (mode 0700) holds one
// file (mode 0600) per item, named after the hexadecimal bytes of the service and the account,
// and every write replaces its file atomically. The stand-in protects the values only by those
// modes; it does not encrypt them.
//
// Values are kept in an encoded form of this layer's own: a write stores kBase64Marker followed
// by the standard base64 of the value; a read base64-decodes a stored text that starts with
// kBase64Marker, hex-decodes one that starts with kHexMarker, and gives any other stored text
// unchanged.
//
// Threading: a Keychain may be used from any thread; writers of one item from several threads
// or processes replace it one after the other and the last one wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace platform::keychain {

inline constexpr std::string_view kBase64Marker = "base64:";
inline constexpr std::string_view kHexMarker = "hex:";

enum class ErrorKind {
  // The keychain holds no item for this service and account.
  kNotFound,
  kFailed,
};

struct Error {
  ErrorKind kind = ErrorKind::kFailed;
  std::string message;
  // Set by Read when an item is there and is not one this keychain can read: not a regular
  // file, too large, or a stored text that does not decode. Removing the item clears such a
  // failure; other failures (a folder that cannot be reached) say nothing of the item.
  bool unreadable_item = false;

  bool IsNotFound() const { return kind == ErrorKind::kNotFound; }
};

class Keychain {
 public:
  // The keychain kept in `folder`, which is made on the first write.
  explicit Keychain(std::string folder) : folder_(std::move(folder)) {}

  // The keychain of the current user kept in the folder `name` of the user's data folder:
  // XDG_DATA_HOME when it is an absolute path, else ".local/share" in the home folder. Fails
  // when that is needed and the home folder is unknown.
  static tl::expected<Keychain, Error> ForCurrentUser(std::string_view name);

  // The item's value; kNotFound when there is no item.
  tl::expected<std::string, Error> Read(std::string_view service, std::string_view account) const;

  // Creates the item or replaces its value in place.
  tl::expected<void, Error> Write(std::string_view service, std::string_view account,
                                  std::string_view value) const;

  // Deletes the item, whatever its file has become (a link, a pipe or an empty folder is
  // removed itself); kNotFound when there is no item. The message of a failure names the file.
  tl::expected<void, Error> Remove(std::string_view service, std::string_view account) const;

  // Removes what writes of the item that were killed before their rename left in the folder
  // (regular files only), from one listing of it, appending the path of each to `removed`.
  // Writes here take no lock of their own: the caller keeps every write of the item out
  // meanwhile. Fails naming each file it could not remove, after the others went
  // (platform/fs's sweep).
  tl::expected<void, Error> RemoveLeftTemporaries(std::string_view service,
                                                  std::string_view account,
                                                  std::vector<std::string>& removed) const;

  const std::string& folder() const { return folder_; }

 private:
  tl::expected<std::string, Error> ItemPath(std::string_view service,
                                            std::string_view account) const;

  std::string folder_;
};

}  // namespace platform::keychain
