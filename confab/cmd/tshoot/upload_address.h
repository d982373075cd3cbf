// The upload address as the service hands it (percent-encoded once more, like one query value)
// and the form in which it goes on the wire.
//
// Neither error text holds the address: it is pre-signed, a secret that must stay out of logs.
//
// Threading: pure functions.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace confab::cmd::tshoot {

// Every "%XX" becomes its byte and every "+" a space. A "%" without two hexadecimal digits is
// refused with "invalid URL escape %q" quoting it and what follows it, at most three bytes.
tl::expected<std::string, std::string> DecodeQueryComponent(std::string_view text);

// The decoded address as it can be sent: spaces, bytes above 0x7F and the marks no address may
// hold raw ("<>\^`{|}) percent-encoded, everything else as it stands. Refused when it does not
// read as an address: a control character, a scheme left empty before a ":", a malformed
// percent escape outside the query, an unclosed "[" or a port that is not a number. An empty
// text and a scheme other than http or https are left for the transport to refuse.
tl::expected<std::string, std::string> WireAddress(std::string_view address);

// The archive and its authorization go only over TLS: a non-empty address whose scheme is not
// https (in any case) is refused with "the upload address must use https", before anything is
// sent. An empty address is left for the transport to refuse, as WireAddress leaves it.
tl::expected<void, std::string> RequireHttps(std::string_view address);

}  // namespace confab::cmd::tshoot
