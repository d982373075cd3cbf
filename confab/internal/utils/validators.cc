/*
 * Checks phone numbers and e-mail addresses from the command line, and measures a file. The e-mail
 * checks run from the particular to the general, so that a known mistake gets its own message and
 * the pattern catches what is left.
 */
#include <re2/re2.h>

#include "confab/internal/utils/utils.h"
#include "platform/crypto/digest.h"
#include "platform/fs/fs.h"

namespace confab::internal::utils {
namespace {

using exception::ErrInvalidArgs;

constexpr std::size_t kMaxEmailLength = 100;

const RE2& PhonePattern() {
  // Compiled at the first call and shared by later ones.
  static const RE2 pattern("1[3-9][0-9]{9}");
  return pattern;
}

const RE2& EmailPattern() {
  static const RE2 pattern("[a-zA-Z0-9._%+\\-]+@[a-zA-Z0-9][a-zA-Z0-9.\\-]*\\.[a-zA-Z]{2,}");
  return pattern;
}

}  // namespace

tl::expected<void, exception::ConfabError> ValidatePhone(std::string_view phone) {
  // FullMatch ties the pattern to the whole text, so a twelfth digit fails.
  if (RE2::FullMatch(phone, PhonePattern())) return {};
  return tl::unexpected(ErrInvalidArgs.With(
      "invalid phone number format: %q, phone number must be 11 digits starting with 1 and "
      "second digit 3-9",
      phone));
}

tl::expected<void, exception::ConfabError> ValidateEmail(std::string_view email) {
  const auto refuse = [&](std::string_view format) {
    return tl::unexpected(ErrInvalidArgs.With(format, email));
  };
  if (email.size() > kMaxEmailLength) {
    return refuse("invalid email format: %q, email length cannot exceed 100 characters");
  }
  const std::size_t at = email.find('@');
  // Must come before the checks below: it ensures that local.front() and email[at + 1] exist.
  if (at == std::string_view::npos || at == 0 || at + 1 == email.size()) {
    return refuse(
        "invalid email format: %q, must contain @ symbol and cannot be empty before/after @");
  }
  const std::string_view local = email.substr(0, at);
  if (local.front() == '"') {
    return refuse("invalid email format: %q, quoted local part is not supported");
  }
  if (local.find("..") != std::string_view::npos) {
    return refuse("invalid email format: %q, consecutive dots are not supported");
  }
  if (email[at + 1] == '[') {
    return refuse("invalid email format: %q, IP address format domain is not supported");
  }
  // Also refuses a second "@", which the pattern allows on neither side.
  if (!RE2::FullMatch(email, EmailPattern())) return refuse("invalid email format: %q");
  return {};
}

tl::expected<FileInfo, exception::Error> CalcFileInfo(const std::string& path) {
  // Reads the whole content into memory, so the size and both digests describe the same bytes.
  auto content = platform::fs::ReadFile(path);
  if (!content) return tl::unexpected(exception::Error::FromLayer(content.error()));
  return FileInfo{content->size(), platform::crypto::Sha256Hex(*content),
                  platform::crypto::Md5Hex(*content)};
}

}  // namespace confab::internal::utils
