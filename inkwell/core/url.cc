#include "inkwell/core/url.h"

#include <algorithm>

#include "platform/text/quote.h"

namespace inkwell::core {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHostByte(char c) {
  static constexpr std::string_view kOthers = "-._~!$&'()*+,;=";
  return IsAsciiLetter(c) || IsAsciiDigit(c) || kOthers.find(c) != std::string_view::npos;
}

tl::expected<std::string, Error> ParseScheme(std::string_view text) {
  if (text.empty()) return tl::unexpected(Error{"missing protocol scheme"});
  if (!IsAsciiLetter(text.front()))
    return tl::unexpected(Error{"first character of scheme is not a letter"});
  std::string scheme;
  for (char c : text) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
      return tl::unexpected(Error{"invalid character in scheme"});
    }
    scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return scheme;
}

// A port, when present, is ":" and digits only; an empty port after ":" is allowed.
tl::expected<void, Error> CheckPort(std::string_view port) {
  if (port.empty()) return {};
  if (port.front() != ':' ||
      !std::all_of(port.begin() + 1, port.end(), [](char c) { return IsAsciiDigit(c); })) {
    return tl::unexpected(Error{"invalid port " + platform::text::QuoteText(port) + " after host"});
  }
  return {};
}

tl::expected<void, Error> CheckHost(std::string_view host) {
  if (host.empty()) return tl::unexpected(Error{"missing host"});
  std::string_view name = host;
  std::string_view port;
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return tl::unexpected(Error{"missing ']' in host"});
    for (char c : host.substr(1, close - 1)) {
      if (HexValue(c) < 0 && c != ':' && c != '.') {
        return tl::unexpected(Error{"invalid character " +
                                    platform::text::QuoteText(std::string_view(&c, 1)) +
                                    " in host name"});
      }
    }
    name = {};
    port = host.substr(close + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  for (char c : name) {
    if (!IsHostByte(c)) {
      return tl::unexpected(Error{"invalid character " +
                                  platform::text::QuoteText(std::string_view(&c, 1)) +
                                  " in host name"});
    }
  }
  return CheckPort(port);
}

}  // namespace

tl::expected<std::string, Error> Unescape(std::string_view text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const bool complete = i + 2 < text.size();
      const int high = complete ? HexValue(text[i + 1]) : -1;
      const int low = complete ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        return tl::unexpected(
            Error{"invalid URL escape " + platform::text::QuoteText(text.substr(i, 3))});
      }
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

tl::expected<Url, Error> ParseUrl(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
      })) {
    return tl::unexpected(Error{"invalid control character in URL"});
  }
  text = text.substr(0, text.find('#'));
  const auto separator = text.find("://");
  if (separator == std::string_view::npos) return tl::unexpected(Error{"missing protocol scheme"});

  Url url;
  auto scheme = ParseScheme(text.substr(0, separator));
  if (!scheme) return tl::unexpected(scheme.error());
  url.scheme = std::move(*scheme);

  std::string_view rest = text.substr(separator + 3);
  const auto authority_end = rest.find_first_of("/?");
  const std::string_view host = rest.substr(0, authority_end);
  if (auto checked = CheckHost(host); !checked) return tl::unexpected(checked.error());
  url.host = std::string(host);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  const auto query_start = rest.find('?');
  url.raw_path = std::string(rest.substr(0, query_start));
  if (query_start != std::string_view::npos)
    url.raw_query = std::string(rest.substr(query_start + 1));
  auto path = Unescape(url.raw_path, false);
  if (!path) return tl::unexpected(path.error());
  url.path = std::move(*path);
  return url;
}

std::string Url::String() const {
  std::string text = scheme + "://" + host + raw_path;
  if (!raw_query.empty()) text.append("?").append(raw_query);
  return text;
}

}  // namespace inkwell::core
