// Absolute URLs split into the parts a request needs: the scheme, the host as sent in the Host
// header, the path both as written (what goes on the wire) and decoded, and the query as written.
// The steps of the parse that a looser check of an address also makes are public, so that such a
// check shares their rules and texts.
//
// Threading: plain values and pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace platform::http {

struct Url {
  std::string scheme;     // lower-case, "https" or "http" and the like
  std::string host;       // host name or address, with ":port" when the URL names a port
  std::string raw_path;   // the path as written, escapes kept; empty when the URL has none
  std::string path;       // raw_path with its percent escapes decoded
  std::string raw_query;  // the text after "?", without it; empty when there is none

  // The URL as it is sent: scheme, "://", host, raw path and, when not empty, "?" and query.
  // A fragment is never part of it.
  std::string String() const;
};

// Splits an absolute URL; a fragment is dropped. Refuses, in this order: a control character
// anywhere ("invalid control character in URL"); no "://" or nothing before it ("missing
// protocol scheme"); a scheme that does not start with a letter ("first character of scheme is
// not a letter") or holds other than letters, digits, "+", "-" and "." ("invalid character in
// scheme"); an empty host ("missing host"); a host refused by SplitHost (names: letters, digits
// and "-._~!$&'()*+,;="; bracketed addresses: hexadecimal digits, ":" and "."; "invalid
// character %q in host name") or by CheckPort; and a malformed escape in the path
// (BadEscapeMessage, quoting no further than the path).
tl::expected<Url, std::string> ParseUrl(std::string_view text);

// The scheme in lower case: a letter, then letters, digits, "+", "-" and "."; else "missing
// protocol scheme" (empty), "first character of scheme is not a letter" or "invalid character in
// scheme".
tl::expected<std::string, std::string> ParseScheme(std::string_view text);

// "invalid control character in URL" when `text` holds a byte below 0x20 or 0x7F.
tl::expected<void, std::string> CheckNoControlBytes(std::string_view text);

// Where the port of an unbracketed host begins. A strict parse takes the first ":", since a name
// holds none, and judges all after it as the port; a looser check takes the last one.
enum class PortColon { kFirst, kLast };

struct HostParts {
  std::string_view name;  // without the brackets of a bracketed address
  std::string_view port;  // "" or the text after the name, ":" included when it is there
  bool bracketed = false;
};

// Splits a host at its port; a "[" without a later "]" fails with "missing ']' in host".
tl::expected<HostParts, std::string> SplitHost(std::string_view host, PortColon colon);

// A port is empty, or ":" and decimal digits (none at all is allowed); else
// "invalid port %q after host".
tl::expected<void, std::string> CheckPort(std::string_view port);

// Whether `text` is a service host as a setting names one, the protocol being the caller's: a
// name of letters, digits, "-", "." and "_", or an address of hex digits, ":" and "." in
// brackets, then optionally ":" and a port from 1 to 65535 in at most five digits. A scheme, a
// path, a query, a user part, white space and an empty port are not part of a host.
bool IsHostWithPort(std::string_view text);

}  // namespace platform::http
