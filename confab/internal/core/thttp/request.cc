/*
 * Holds the parts of a request and turns them into an address. Header names are made canonical on
 * every write and lookup, so their case does not matter to callers. GenerateURL fills the path
 * template, adds the encoded query and checks the whole text last. The option makers return
 * functions that the client runs on a Request before it builds the address.
 */
#include "confab/internal/core/thttp/thttp.h"

#include "platform/http/percent.h"
#include "platform/text/ascii.h"

namespace confab::internal::core::thttp {
namespace {

using platform::http::ByteSet;
using platform::http::kUnreserved;
using platform::http::PercentEncode;
using platform::http::PlusMeans;

// A path parameter is one path segment: unreserved characters and "$&+:=@" stay, everything else
// (among it "/", "?", "#", ";", "," and "%") is percent-encoded.
constexpr ByteSet kPathSegmentKept = kUnreserved | ByteSet("$&+:=@");

// The address may hold no white space or control characters.
tl::expected<void, Error> CheckURL(const std::string& url) {
  for (const char ch : url) {
    // Unsigned, so that bytes above 0x7F are not taken for control characters where char is
    // signed.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == 0x7F) {
      return tl::unexpected(
          Error::New(exception::Format("parse %q: invalid character in URL", url)));
    }
  }
  return {};
}

}  // namespace

std::string HeaderMap::Canonical(std::string_view name) {
  std::string out(name);
  bool upper = true;
  // The flag starts true and is set again after each hyphen: "X-VL-Nonce" becomes "X-Vl-Nonce".
  for (char& c : out) {
    c = upper ? platform::text::AsciiUpper(c) : platform::text::AsciiLower(c);
    upper = c == '-';
  }
  return out;
}

void HeaderMap::Set(const std::string& name, std::string value) {
  entries_[Canonical(name)] = {std::move(value)};
}

void HeaderMap::SetValues(const std::string& name, std::vector<std::string> values) {
  entries_[Canonical(name)] = std::move(values);
}

void HeaderMap::Add(const std::string& name, std::string value) {
  entries_[Canonical(name)].push_back(std::move(value));
}

std::string HeaderMap::Get(const std::string& name) const {
  auto found = entries_.find(Canonical(name));
  // SetValues can store an empty list, which counts as absent here and in Has.
  if (found == entries_.end() || found->second.empty()) return "";
  return found->second.front();
}

bool HeaderMap::Has(const std::string& name) const {
  auto found = entries_.find(Canonical(name));
  return found != entries_.end() && !found->second.empty();
}

std::string PathParams::Get(const std::string& name) const {
  auto found = values_.find(name);
  return found == values_.end() ? "" : found->second;
}

std::string QueryParams::Get(const std::string& key) const {
  auto found = values_.find(key);
  if (found == values_.end() || found->second.empty()) return "";
  return found->second.front();
}

std::string QueryParams::Encode() const {
  std::string out;
  // Keys a with 1 and 2, and b with "x y", give "a=1&a=2&b=x+y". A key with no values adds
  // nothing.
  for (const auto& [key, values] : values_) {
    for (const std::string& value : values) {
      if (!out.empty()) out += '&';
      out += PercentEncode(key, kUnreserved, PlusMeans::kBlank) + "=" +
             PercentEncode(value, kUnreserved, PlusMeans::kBlank);
    }
  }
  return out;
}

tl::expected<std::string, Error> Request::GenerateURL(const std::string& base) const {
  // The test is a bare prefix in lower case: "HTTP" at the start still gets the base in front, and
  // a relative path must not begin with "http".
  std::string url = ApiURI.starts_with("http") ? ApiURI : base + ApiURI;
  for (const auto& [name, value] : PathParams.entries()) {
    const std::string placeholder = "{" + name + "}";
    const std::string escaped = PercentEncode(value, kPathSegmentKept);
    // For "/a/{id}" and the value "x/y", the match at 3 becomes "x%2Fy" and the search goes on at
    // 8, behind the inserted text. Braces in a value are escaped, so a value can't bring in a new
    // placeholder.
    for (auto at = url.find(placeholder); at != std::string::npos;
         at = url.find(placeholder, at + escaped.size())) {
      url.replace(at, placeholder.size(), escaped);
    }
  }
  if (std::string query = QueryParams.Encode(); !query.empty()) url += "?" + query;
  // Path values and the query are already escaped, so a character refused here comes from the
  // base, the template or a placeholder left unfilled.
  if (auto checked = CheckURL(url); !checked) return tl::unexpected(checked.error());
  return url;
}

RequestOptionFunc WithRequestHeader(const HeaderMap& header) {
  // Captures a copy, so the caller's map may change or go away before the option runs.
  return [header](Request& request) {
    // Only when missing, since emplace would discard headers set by an earlier option.
    if (!request.header) request.header.emplace();
    for (const auto& [name, values] : header.entries()) request.header->SetValues(name, values);
  };
}

RequestOptionFunc WithRequestAuthenticator(std::shared_ptr<const Authentication> authenticator) {
  return [authenticator = std::move(authenticator)](Request& request) {
    // Copies the pointer, so one option can serve many requests, which then share the
    // authenticator.
    request.authenticators.push_back(authenticator);
  };
}

}  // namespace confab::internal::core::thttp
