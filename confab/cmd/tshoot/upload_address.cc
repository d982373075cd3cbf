#include "confab/cmd/tshoot/upload_address.h"

#include <algorithm>

#include "confab/internal/exception/exception.h"

namespace confab::cmd::tshoot {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsEscape(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && HexValue(text[at + 1]) >= 0 && HexValue(text[at + 2]) >= 0;
}

std::string BadEscape(std::string_view text, std::size_t at) {
  return internal::exception::Format("invalid URL escape %q", text.substr(at, 3));
}

bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The checks of the part between "//" and the path.
tl::expected<void, std::string> CheckAuthority(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return tl::unexpected(std::string("missing ']' in host"));
    port = authority.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) {
      return tl::unexpected(internal::exception::Format("invalid port %q after host", port));
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    port = authority.substr(colon);
  }
  if (!port.empty() && !IsDigits(port.substr(1))) {
    return tl::unexpected(internal::exception::Format("invalid port %q after host", port));
  }
  return {};
}

}  // namespace

tl::expected<std::string, std::string> DecodeQueryComponent(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] != '%') {
      decoded += text[i];
    } else if (!IsEscape(text, i)) {
      return tl::unexpected(BadEscape(text, i));
    } else {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
  }
  return decoded;
}

tl::expected<std::string, std::string> WireAddress(std::string_view address) {
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return tl::unexpected(std::string("invalid control character in URL"));
  }
  if (address.starts_with(':')) return tl::unexpected(std::string("missing protocol scheme"));
  const std::size_t query = address.find('?');
  const std::size_t fragment = address.find('#');
  for (std::size_t i = 0; i < address.size(); ++i) {
    const bool in_query = query != std::string_view::npos && i > query &&
                          (fragment == std::string_view::npos || i < fragment);
    if (address[i] == '%' && !in_query && !IsEscape(address, i)) {
      return tl::unexpected(BadEscape(address, i));
    }
  }
  if (const std::size_t slashes = address.find("://"); slashes != std::string_view::npos) {
    const std::string_view after = address.substr(slashes + 3);
    if (auto checked = CheckAuthority(after.substr(0, after.find_first_of("/?#"))); !checked) {
      return tl::unexpected(checked.error());
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string wire;
  wire.reserve(address.size());
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte > 0x7f ||
        std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) {
      wire += '%';
      wire += kHex[byte >> 4];
      wire += kHex[byte & 0xf];
    } else {
      wire += c;
    }
  }
  return wire;
}

}  // namespace confab::cmd::tshoot
