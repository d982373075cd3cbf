#include "confab/cmd/tshoot/upload_address.h"

#include "platform/http/percent.h"
#include "platform/http/url.h"
#include "platform/text/ascii.h"

namespace confab::cmd::tshoot {
namespace {

namespace http = platform::http;

// On the wire every byte is kept but blanks, bytes above 0x7F and the marks no address may hold
// raw. The control characters are kept too: WireAddress refuses them before encoding.
constexpr http::ByteSet kWireKept = http::ByteSet::Range(0x00, 0x7f).Without(" \"<>\\^`{|}");

// A malformed escape anywhere outside the query (the text after "?" up to "#") is refused; the
// message quotes from the address itself, so it may run on past the end of the piece.
tl::expected<void, std::string> CheckEscapesOutsideQuery(std::string_view address) {
  const std::size_t query = address.find('?');
  const std::size_t fragment = address.find('#');
  const bool has_query =
      query != std::string_view::npos && (fragment == std::string_view::npos || query < fragment);
  const std::size_t outside_ends[][2] = {
      {0, has_query ? query : address.size()},
      {has_query && fragment != std::string_view::npos ? fragment : address.size(), address.size()},
  };
  for (const auto& [begin, end] : outside_ends) {
    if (auto bad = http::FindBadEscape(address.substr(begin, end - begin))) {
      return tl::unexpected(http::BadEscapeMessage(address.substr(begin + *bad)));
    }
  }
  return {};
}

// The checks of the part between "//" and the path: a user part up to the last "@" is passed
// over, and the port starts at the last ":".
tl::expected<void, std::string> CheckAuthority(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  auto host = http::SplitHost(authority, http::PortColon::kLast);
  if (!host) return tl::unexpected(host.error());
  return http::CheckPort(host->port);
}

}  // namespace

tl::expected<std::string, std::string> DecodeQueryComponent(std::string_view text) {
  return http::PercentDecode(text, http::PlusMeans::kBlank);
}

tl::expected<std::string, std::string> WireAddress(std::string_view address) {
  if (auto checked = http::CheckNoControlBytes(address); !checked) {
    return tl::unexpected(checked.error());
  }
  if (address.starts_with(':')) return tl::unexpected(std::string("missing protocol scheme"));
  if (auto checked = CheckEscapesOutsideQuery(address); !checked) {
    return tl::unexpected(checked.error());
  }
  if (const std::size_t slashes = address.find("://"); slashes != std::string_view::npos) {
    const std::string_view after = address.substr(slashes + 3);
    if (auto checked = CheckAuthority(after.substr(0, after.find_first_of("/?#"))); !checked) {
      return tl::unexpected(checked.error());
    }
  }
  return http::PercentEncode(address, kWireKept);
}

tl::expected<void, std::string> RequireHttps(std::string_view address) {
  if (address.empty()) return {};
  if (!platform::text::StartsWithIgnoringCase(address, "https://"))
    return tl::unexpected(std::string("the upload address must use https"));
  return {};
}

}  // namespace confab::cmd::tshoot
