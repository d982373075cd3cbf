/*
 * Signs a request by adding an authorization header computed from the request's own content. Sign
 * settles the date and token headers first, then puts method, path, query, headers and payload
 * hash into one canonical text, hashes that into the string to sign and keys the result with the
 * secret. The steps work on the caller's request and change it: the query is rewritten in sorted
 * form and the body reader may be replaced. Whatever was signed must stay unchanged afterwards, or
 * the signature no longer matches.
 */
#include "inkwell/core/signer.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "platform/crypto/digest.h"
#include "platform/http/percent.h"
#include "platform/text/ascii.h"
#include "platform/text/white_space.h"

namespace inkwell::core {
namespace {

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined.append(separator);
    joined.append(parts[i]);
  }
  return joined;
}

// Empty pieces are kept, so Join with the same separator restores the text: "/a//b" gives "", "a",
// "" and "b". An empty text gives one empty piece.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const auto at = text.find(separator);
    // Without a further separator the position is npos, and substr then takes all that is left.
    pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

tl::expected<void, Error> Signer::Sign(Request& request) const {
  // The date form holds whole seconds, so the clock is cut down to them.
  return Sign(request, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

tl::expected<void, Error> Signer::Sign(Request& request, SigningTime now) const {
  SigningTime signing_time = now;
  const auto preset = request.headers.Get(kHeaderXDate);
  // A date header that parses is kept and decides the signing time; an absent or malformed one is
  // replaced by the current time. Either way the header and the string to sign name the same
  // second.
  if (auto parsed = preset ? ParseSdkDate(*preset) : std::nullopt) {
    signing_time = *parsed;
  } else {
    request.headers.Set(kHeaderXDate, FormatSdkDate(signing_time));
  }
  // Set before the header names are collected, so the token is covered by the signature.
  if (!SecurityToken.empty()) request.headers.Set(kHeaderXSecurityToken, SecurityToken);

  // One list serves both the canonical text and the authorization header; the two must name the
  // same headers in the same order.
  const std::vector<std::string> signed_headers = SignedHeaders(request);
  auto canonical = CanonicalRequest(request, signed_headers);
  if (!canonical) return tl::unexpected(canonical.error());
  const std::string signature = SignStringToSign(StringToSign(*canonical, signing_time), Secret);
  request.headers.Set(kHeaderAuthorization, AuthHeaderValue(signature, Key, signed_headers));
  return {};
}

std::vector<std::string> SignedHeaders(const Request& request) {
  std::vector<std::string> names;
  for (const Headers::Field& field : request.headers.fields())
    names.push_back(platform::text::ToAsciiLower(field.name));
  // unique drops only neighbouring duplicates, so the sort must come first: "X-A", "Host", "x-a"
  // ends as "host", "x-a".
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

tl::expected<std::string, Error> CanonicalRequest(Request& request,
                                                  const std::vector<std::string>& signed_headers) {
  std::string payload_hash;
  // A hash already in the headers is used as it stands, and the body is then not read at all.
  if (auto preset = request.headers.Get(kHeaderContentSha256); preset && !preset->empty()) {
    payload_hash = std::string(*preset);
  } else {
    auto payload = RequestPayload(request);
    if (!payload) return tl::unexpected(payload.error());
    payload_hash = HexEncodeSHA256Hash(*payload);
  }
  return request.method + "\n" + CanonicalURI(request) + "\n" + CanonicalQueryString(request) +
         "\n" + CanonicalHeaders(request, signed_headers) + "\n" + Join(signed_headers, ";") +
         "\n" + payload_hash;
}

std::string CanonicalURI(const Request& request) {
  // Splitting first keeps the slashes from being escaped: "/v1/a b" becomes "/v1/a%20b/". The
  // closing slash exists only in the signed text, as the request's path is left alone.
  std::vector<std::string> pieces = Split(request.url.path, '/');
  for (std::string& piece : pieces) piece = escape(piece);
  std::string uri = Join(pieces, "/");
  if (uri.empty() || uri.back() != '/') uri.push_back('/');
  return uri;
}

std::string CanonicalQueryString(Request& request) {
  // The map orders the keys and the sort below orders the values of one key, both after decoding:
  // "b=2&a=3&a=1" becomes "a=1&a=3&b=2".
  std::map<std::string, std::vector<std::string>> query;
  for (const std::string& piece : Split(request.url.raw_query, '&')) {
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    auto key = Unescape(std::string_view(piece).substr(0, equals), true);
    // A key without an equals sign counts as having an empty value, so "a" is written back as
    // "a=".
    auto value = equals == std::string::npos
                     ? tl::expected<std::string, Error>(std::string())
                     : Unescape(std::string_view(piece).substr(equals + 1), true);
    if (!key || !value) continue;
    query[std::move(*key)].push_back(std::move(*value));
  }
  std::vector<std::string> pairs;
  for (auto& [key, values] : query) {
    std::sort(values.begin(), values.end());
    for (const std::string& value : values) pairs.push_back(escape(key) + "=" + escape(value));
  }
  // The canonical form replaces the request's own query, so that what is sent is what was signed.
  // A pair that could not be decoded is gone from both.
  request.url.raw_query = Join(pairs, "&");
  return request.url.raw_query;
}

std::string CanonicalHeaders(const Request& request,
                             const std::vector<std::string>& signed_headers) {
  std::vector<std::string> lines;
  for (const std::string& name : signed_headers) {
    // The host value is taken from the URL, whatever text the header itself holds.
    std::vector<std::string> values = platform::text::EqualIgnoringCase(name, kHeaderHost)
                                          ? std::vector<std::string>{request.url.host}
                                          : request.headers.Values(name);
    // Each value gets its own line, in sorted order: x-a with values "2" and "1" gives "x-a:1",
    // then "x-a:2".
    std::sort(values.begin(), values.end());
    for (const std::string& value : values) {
      lines.push_back(name + ":" + std::string(platform::text::TrimWhiteSpace(value)));
    }
  }
  // This newline and the one CanonicalRequest adds leave a blank line between the headers and the
  // list of their names.
  return Join(lines, "\n") + "\n";
}

tl::expected<std::string, Error> RequestPayload(Request& request) {
  if (!request.body) return std::string();
  auto payload = request.body();
  if (!payload) return tl::unexpected(payload.error());
  // A reader may be good for one read only, so it is replaced by one that gives the stored copy
  // each time; the body can then still be sent after signing.
  request.body = [copy = *payload]() -> tl::expected<std::string, Error> { return copy; };
  return payload;
}

// Three lines: the algorithm, the date and the hash of the canonical request. The time must be the
// one in the date header.
std::string StringToSign(std::string_view canonical_request, SigningTime time) {
  return std::string(kSignAlgorithm) + "\n" + FormatSdkDate(time) + "\n" +
         HexEncodeSHA256Hash(canonical_request);
}

std::string SignStringToSign(std::string_view string_to_sign, std::string_view key) {
  // The code comes back as raw bytes and is written in hex to fit into a header.
  return platform::crypto::EncodeHex(hmacsha256(key, string_to_sign));
}

std::string HexEncodeSHA256Hash(std::string_view data) { return platform::crypto::Sha256Hex(data); }

std::string AuthHeaderValue(std::string_view signature, std::string_view access_key,
                            const std::vector<std::string>& signed_headers) {
  return std::string(kSignAlgorithm) + " Access=" + std::string(access_key) +
         ", SignedHeaders=" + Join(signed_headers, ";") + ", Signature=" + std::string(signature);
}

// Uses the same set of bytes as escape, so the two agree on what gets encoded.
bool shouldEscape(unsigned char byte) { return !platform::http::kUnreserved.Has(byte); }

std::string escape(std::string_view text) {
  return platform::http::PercentEncode(text, platform::http::kUnreserved);
}

// The key comes first; both arguments have the same type, so a swap would compile and give another
// signature.
std::string hmacsha256(std::string_view key, std::string_view data) {
  return platform::crypto::HmacSha256(key, data);
}

}  // namespace inkwell::core
