// The request signer of the OCR service's "SDK-HMAC-SHA256" scheme. The client builds a
// canonical text of the request (method, path, query, the signed headers and the hash of the
// body), hashes it, signs that with HMAC-SHA256 under the secret key, and sends the access key,
// the signed-header list and the signature in the Authorization header, with the signing time
// in X-Sdk-Date.
//
// Sign changes the request it is given: it adds X-Sdk-Date (when the request lacks a valid
// one), X-Security-Token (when a token is set) and Authorization, rewrites the URL's query into
// its canonical form, and replaces the body with a copy that reads the same bytes again.
// The steps are public so that each can be checked on its own.
//
// Threading: a Signer is an immutable value and may sign on several threads at once, each with
// its own request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "inkwell/core/error.h"
#include "inkwell/core/request.h"
#include "inkwell/core/sdk_date.h"

namespace inkwell::core {

inline constexpr std::string_view kSignAlgorithm = "SDK-HMAC-SHA256";
inline constexpr std::string_view kHeaderXDate = "X-Sdk-Date";
inline constexpr std::string_view kHeaderContentSha256 = "X-Sdk-Content-Sha256";
inline constexpr std::string_view kHeaderXSecurityToken = "X-Security-Token";
inline constexpr std::string_view kHeaderAuthorization = "Authorization";
inline constexpr std::string_view kHeaderHost = "host";

struct Signer {
  std::string Key;            // the access key, sent in clear in Authorization
  std::string Secret;         // the secret key; only its bytes key the HMAC, it is never sent
  std::string SecurityToken;  // a temporary security token, or empty

  // Signs `request` at the current time. The only failure is a body that cannot be read; it is
  // returned unchanged and the request is left without Authorization.
  tl::expected<void, Error> Sign(Request& request) const;
  // Signs `request` with `now` standing for the current time.
  tl::expected<void, Error> Sign(Request& request, SigningTime now) const;
};

// The lower-cased name of every header on the request, once each, in byte order.
std::vector<std::string> SignedHeaders(const Request& request);

// Method, canonical path, canonical query, canonical headers, signed-header list and payload
// hash, one per line. The payload hash is a non-empty X-Sdk-Content-Sha256 header taken
// verbatim, else the SHA-256 of the body; only reading the body can fail.
tl::expected<std::string, Error> CanonicalRequest(Request& request,
                                                  const std::vector<std::string>& signed_headers);

// Every piece of the decoded path between "/" escaped, joined by "/", ending in "/".
std::string CanonicalURI(const Request& request);

// The query's pairs decoded, sorted by key and then by value, escaped and joined by "&". The
// request's URL takes this text as its query, so it is sent exactly as signed.
std::string CanonicalQueryString(Request& request);

// One "name:value" line per value of each signed header, values sorted and trimmed of white
// space at both ends; the host header's value is the URL's host. Ends with a newline.
std::string CanonicalHeaders(const Request& request,
                             const std::vector<std::string>& signed_headers);

// The whole body ("" without one). After reading, the request holds a body that gives the same
// bytes again.
tl::expected<std::string, Error> RequestPayload(Request& request);

// "SDK-HMAC-SHA256", the signing time in the date form, and the SHA-256 of the canonical
// request in hexadecimal, one per line.
std::string StringToSign(std::string_view canonical_request, SigningTime time);

// HMAC-SHA256 of the string to sign under `key`, as 64 lower-case hexadecimal digits.
std::string SignStringToSign(std::string_view string_to_sign, std::string_view key);

// The SHA-256 digest of `data` as 64 lower-case hexadecimal digits.
std::string HexEncodeSHA256Hash(std::string_view data);

// "SDK-HMAC-SHA256 Access=<key>, SignedHeaders=<a;b;c>, Signature=<signature>".
std::string AuthHeaderValue(std::string_view signature, std::string_view access_key,
                            const std::vector<std::string>& signed_headers);

// Every byte that is not an unreserved character (A-Z, a-z, 0-9, "-", "_", ".", "~") becomes
// "%" and two upper-case hexadecimal digits.
std::string escape(std::string_view text);
bool shouldEscape(unsigned char byte);

// The HMAC-SHA256 digest bytes of `data` under `key`.
std::string hmacsha256(std::string_view key, std::string_view data);

}  // namespace inkwell::core
