/*
 * Cuts a URL or a host into parts from left to right, working on views of the caller's text.
 * ParseUrl checks for control bytes, drops the fragment, then takes the scheme, host, path and
 * query in turn; the first failure ends the parse and its text becomes the error. IsHostWithPort
 * shares SplitHost and CheckPort with that path, but splits at the last colon and then applies
 * narrower character sets and a port range. No state is kept between calls, and the views in
 * HostParts are valid only as long as the text they were cut from.
 */
#include "platform/http/url.h"

#include <algorithm>

#include "platform/http/percent.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"

namespace platform::http {
namespace {

constexpr ByteSet kLetters = ByteSet::Range('A', 'Z') | ByteSet::Range('a', 'z');
constexpr ByteSet kDigits = ByteSet::Range('0', '9');
constexpr ByteSet kSchemeBytes = kLetters | kDigits | ByteSet("+-.");
// "@" is absent, so a user part is refused: "user@host" fails on the "@", while "user:pw@host" is
// split at its first colon and fails as the port ":pw@host".
constexpr ByteSet kHostNameBytes = kLetters | kDigits | ByteSet("-._~!$&'()*+,;=");
constexpr ByteSet kBracketedBytes = kHexDigits | ByteSet(":.");

// Holds for an empty text too, so a caller that needs at least one byte must test for that itself.
bool AllIn(std::string_view text, const ByteSet& set) {
  return std::all_of(text.begin(), text.end(),
                     [&set](char c) { return set.Has(static_cast<unsigned char>(c)); });
}

bool IsSettingNameChar(char c) {
  return text::IsAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_';
}

bool IsSettingAddressChar(char c) { return text::IsHexDigit(c) || c == ':' || c == '.'; }

// A port of the URL rule (":" and digits) with one to five digits and a value from 1 to 65535.
bool IsSettingPort(std::string_view port) {
  // `port` must not be empty: CheckPort accepts "", and substr(1) would then throw
  // std::out_of_range. IsHostWithPort rules that case out before calling.
  if (!CheckPort(port)) return false;
  const std::string_view digits = port.substr(1);
  // The cap keeps the sum at 99999 or less, so it cannot overflow. Leading zeros count as digits:
  // ":00080" is 80 and passes, ":000080" is refused.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return value >= 1 && value <= 65535;
}

tl::expected<void, std::string> CheckHost(std::string_view host) {
  if (host.empty()) return tl::unexpected(std::string("missing host"));
  auto parts = SplitHost(host, PortColon::kFirst);
  if (!parts) return tl::unexpected(parts.error());
  const ByteSet& allowed = parts->bracketed ? kBracketedBytes : kHostNameBytes;
  for (char c : parts->name) {
    if (!allowed.Has(static_cast<unsigned char>(c))) {
      return tl::unexpected("invalid character " + text::QuoteText(std::string_view(&c, 1)) +
                            " in host name");
    }
  }
  return CheckPort(parts->port);
}

}  // namespace

tl::expected<std::string, std::string> ParseScheme(std::string_view text) {
  if (text.empty()) return tl::unexpected(std::string("missing protocol scheme"));
  if (!kLetters.Has(static_cast<unsigned char>(text.front()))) {
    return tl::unexpected(std::string("first character of scheme is not a letter"));
  }
  if (!AllIn(text, kSchemeBytes)) return tl::unexpected(std::string("invalid character in scheme"));
  std::string scheme;
  for (char c : text) scheme.push_back(text::AsciiLower(c));
  return scheme;
}

tl::expected<void, std::string> CheckNoControlBytes(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
      })) {
    return tl::unexpected(std::string("invalid control character in URL"));
  }
  return {};
}

tl::expected<HostParts, std::string> SplitHost(std::string_view host, PortColon colon) {
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return tl::unexpected(std::string("missing ']' in host"));
    // For "[::1]:80", `close` is 4, so the name is the three bytes "::1" and the port ":80".
    // Whatever follows the "]" lands in the port, so "[::1]x" is left for CheckPort to refuse.
    return HostParts{host.substr(1, close - 1), host.substr(close + 1), true};
  }
  // For "a:b:80" the first colon gives "a" and ":b:80", which fails as a port; the last gives
  // "a:b" and ":80", and IsHostWithPort then refuses the colon in the name.
  const std::size_t at = colon == PortColon::kFirst ? host.find(':') : host.rfind(':');
  if (at == std::string_view::npos) return HostParts{host, {}, false};
  return HostParts{host.substr(0, at), host.substr(at), false};
}

tl::expected<void, std::string> CheckPort(std::string_view port) {
  if (port.empty()) return {};
  if (!port.starts_with(':') || !AllIn(port.substr(1), kDigits)) {
    return tl::unexpected("invalid port " + text::QuoteText(port) + " after host");
  }
  return {};
}

// The URL rule's split of a host at its last ":" (a bracketed address ends at "]"), narrowed.
bool IsHostWithPort(std::string_view text) {
  const auto parts = SplitHost(text, PortColon::kLast);
  if (!parts || parts->name.empty()) return false;
  const auto allowed = parts->bracketed ? IsSettingAddressChar : IsSettingNameChar;
  if (!std::all_of(parts->name.begin(), parts->name.end(), allowed)) return false;
  return parts->port.empty() || IsSettingPort(parts->port);
}

tl::expected<Url, std::string> ParseUrl(std::string_view text) {
  if (auto checked = CheckNoControlBytes(text); !checked) return tl::unexpected(checked.error());
  // Cutting here keeps a "://", "/" or "?" inside the fragment from being taken for a separator.
  // Without a "#", find gives npos and the whole text stays.
  text = text.substr(0, text.find('#'));
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) {
    return tl::unexpected(std::string("missing protocol scheme"));
  }

  Url url;
  auto scheme = ParseScheme(text.substr(0, separator));
  if (!scheme) return tl::unexpected(scheme.error());
  url.scheme = std::move(*scheme);

  std::string_view rest = text.substr(separator + 3);
  const std::size_t authority_end = rest.find_first_of("/?");
  const std::string_view host = rest.substr(0, authority_end);
  if (auto checked = CheckHost(host); !checked) return tl::unexpected(checked.error());
  url.host = std::string(host);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  const std::size_t query_start = rest.find('?');
  url.raw_path = std::string(rest.substr(0, query_start));
  if (query_start != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(query_start + 1));
  }
  // Decoding comes after the query is cut off, so an escaped "%3F" becomes a "?" in the path and
  // starts no query. The query itself is not decoded, so its escapes are not checked here.
  auto path = PercentDecode(url.raw_path, PlusMeans::kPlus);
  if (!path) return tl::unexpected(path.error());
  url.path = std::move(*path);
  return url;
}

std::string Url::String() const {
  std::string text = scheme + "://" + host + raw_path;
  if (!raw_query.empty()) text.append("?").append(raw_query);
  return text;
}

}  // namespace platform::http
