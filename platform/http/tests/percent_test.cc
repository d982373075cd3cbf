/*
 * Checks percent encoding and decoding, then the URL and host parsing that reports bad escapes
 * with the same message. Each test walks a table of literal cases and names the current row with
 * SCOPED_TRACE, so a failure shows which input broke. Results that may hold an error are tested
 * with ASSERT before their value or error is read in the loops.
 */
#include "platform/http/percent.h"

#include <gtest/gtest.h>

#include "platform/http/url.h"

namespace platform::http {
namespace {

TEST(PercentEncode, KeepsOnlyTheGivenBytes) {
  // The table below stores references to its byte sets, so this one needs a name and a lifetime
  // beyond its row.
  static constexpr ByteSet kSegment = kUnreserved | ByteSet("$&+:=@");
  const struct {
    const char* name;
    std::string_view text;
    // A reference member can also bind the temporary of the "KeptBlankWinsOverPlus" row, which
    // then lives as long as the array. That row shows the kept set is consulted before PlusMeans:
    // a blank in the set stays a blank even under kBlank.
    const ByteSet& kept;
    PlusMeans plus;
    std::string_view encoded;
  } cases[] = {
      {"UnreservedStay", "AZaz09-._~", kUnreserved, PlusMeans::kPlus, "AZaz09-._~"},
      {"BlankAndSlash", "a b/c", kUnreserved, PlusMeans::kPlus, "a%20b%2Fc"},
      {"BlankAsPlusAndPlusEscaped", "a b+c&d=e", kUnreserved, PlusMeans::kBlank, "a+b%2Bc%26d%3De"},
      {"BytesOneByOneUpperCase", "\xc3\xa9\x7f", kUnreserved, PlusMeans::kPlus, "%C3%A9%7F"},
      {"NulByte", std::string_view("a\0b", 3), kUnreserved, PlusMeans::kPlus, "a%00b"},
      {"SegmentKeepsItsMarks", "a/b?c#d;e,f%g$&+:=@", kSegment, PlusMeans::kPlus,
       "a%2Fb%3Fc%23d%3Be%2Cf%25g$&+:=@"},
      {"KeptBlankWinsOverPlus", "a b", kUnreserved | ByteSet(" "), PlusMeans::kBlank, "a b"},
      {"Empty", "", kUnreserved, PlusMeans::kBlank, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PercentEncode(c.text, c.kept, c.plus), c.encoded);
  }
}

TEST(PercentDecode, DecodesEscapesAndRefusesMalformedOnes) {
  const struct {
    const char* name;
    std::string_view text;
    PlusMeans plus;
    // Holds the decoded text when ok is true, else the whole error message.
    std::string_view decoded_or_error;
    bool ok;
  } cases[] = {
      {"BothCases", "%41%e2%82%AC", PlusMeans::kPlus, "A\xe2\x82\xac", true},
      {"PlusKept", "a+b", PlusMeans::kPlus, "a+b", true},
      {"PlusIsBlank", "a+b%2B", PlusMeans::kBlank, "a b+", true},
      {"EscapedPercentDecodedOnce", "%2525", PlusMeans::kPlus, "%25", true},
      {"NulEscape", "a%00", PlusMeans::kPlus, std::string_view("a\0", 2), true},
      {"LoneAtTheEnd", "100%", PlusMeans::kPlus, "invalid URL escape \"%\"", false},
      {"OneDigitAtTheEnd", "a%4", PlusMeans::kBlank, "invalid URL escape \"%4\"", false},
      {"NotHex", "a%zzb", PlusMeans::kPlus, "invalid URL escape \"%zz\"", false},
      {"QuotesThreeBytesOnly", "%\xc2\xa0x", PlusMeans::kPlus, "invalid URL escape \"%\\u00a0\"",
       false},
      {"FirstBadOneAfterAGoodOne", "%41%g1%zz", PlusMeans::kPlus, "invalid URL escape \"%g1\"",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = PercentDecode(c.text, c.plus);
    ASSERT_EQ(decoded.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *decoded : decoded.error(), c.decoded_or_error);
  }
}

// In "%41%%41" the first escape is good and takes offsets 0 to 2, so the bad one, "%%4", is at 3.
// In "%4%41" the second percent sign stands where a hex digit must be, which makes offset 0 the
// bad one.
TEST(FindBadEscape, GivesTheOffsetOfTheFirstMalformedEscape) {
  const struct {
    std::string_view text;
    // Empty means no malformed escape, which must stay distinct from offset 0.
    std::optional<std::size_t> at;
  } cases[] = {
      {"", std::nullopt}, {"a%20b%2f", std::nullopt}, {"%", 0}, {"ab%2", 2}, {"%41%%41", 3},
      {"%4%41", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindBadEscape(c.text), c.at);
  }
}

// The scheme is lowercased and the fragment dropped, even one with a bad escape. The query is kept
// raw, so "x=%zz" passes, while the path is decoded with plus left as plus. The host keeps its
// brackets and port, down to a lone trailing colon.
TEST(ParseUrl, SplitsWhatIsSentAndDecodesThePath) {
  const struct {
    std::string_view text, scheme, host, raw_path, path, raw_query, sent;
  } cases[] = {
      {"HTTPS://h/a%2Fb%20c?x=%zz#frag%zz", "https", "h", "/a%2Fb%20c", "/a/b c", "x=%zz",
       "https://h/a%2Fb%20c?x=%zz"},
      {"http://127.0.0.1:", "http", "127.0.0.1:", "", "", "", "http://127.0.0.1:"},
      {"a+b.c-1://[fe80::1.2]:8/", "a+b.c-1", "[fe80::1.2]:8", "/", "/", "",
       "a+b.c-1://[fe80::1.2]:8/"},
      {"https://x-y_z~!$&'()*+,;=/p+q", "https", "x-y_z~!$&'()*+,;=", "/p+q", "/p+q", "",
       "https://x-y_z~!$&'()*+,;=/p+q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = ParseUrl(c.text);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->raw_path, c.raw_path);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->raw_query, c.raw_query);
    EXPECT_EQ(url->String(), c.sent);
  }
}

TEST(ParseUrl, RefusesInTheOrderOfItsChecks) {
  const struct {
    std::string_view text, message;
  } cases[] = {
      {"1h://\x7f/%zz", "invalid control character in URL"},
      {"://h/", "missing protocol scheme"},
      {"h/p#://x", "missing protocol scheme"},
      {"-h://h/", "first character of scheme is not a letter"},
      {"h_t://h/", "invalid character in scheme"},
      {"https://?q", "missing host"},
      {"https://[::1/%zz", "missing ']' in host"},
      {"https://[::g]/", "invalid character \"g\" in host name"},
      {"https://[::1]x/", "invalid port \"x\" after host"},
      {"https://h%41/", "invalid character \"%\" in host name"},
      {"https://a:b:80/", "invalid port \":b:80\" after host"},
      {"https://h/a%4?b", "invalid URL escape \"%4\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = ParseUrl(c.text);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), c.message);
  }
}

// The choice matters when a host has several colons: "a:b:80" splits into "a" and ":b:80" at the
// first, "a:b" and ":80" at the last. Colons inside brackets never count, the name comes back
// without the brackets, and the port keeps its colon.
TEST(SplitHost, PortStartsAtTheChosenColon) {
  const struct {
    std::string_view host;
    PortColon colon;
    std::string_view name, port;
    bool bracketed;
  } cases[] = {
      {"h", PortColon::kFirst, "h", "", false},
      {"a:b:80", PortColon::kFirst, "a", ":b:80", false},
      {"a:b:80", PortColon::kLast, "a:b", ":80", false},
      {"[::1]:8", PortColon::kLast, "::1", ":8", true},
      {"[::1]", PortColon::kFirst, "::1", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const auto parts = SplitHost(c.host, c.colon);
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(parts->name, c.name);
    EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->bracketed, c.bracketed);
  }
  EXPECT_EQ(SplitHost("[::1", PortColon::kLast).error(), "missing ']' in host");
}

// The port is passed with its leading colon, as SplitHost gives it, so bare digits are refused and
// a colon alone is accepted.
TEST(CheckPort, TakesEmptyOrColonAndDigits) {
  const struct {
    std::string_view port, message;
  } cases[] = {
      {"", ""},
      {":", ""},
      {":8443", ""},
      {"8443", "invalid port \"8443\" after host"},
      {":8a", "invalid port \":8a\" after host"},
      {":\xc2\xa0", "invalid port \":\\u00a0\" after host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const auto checked = CheckPort(c.port);
    // Success carries no text, so it is compared as "", which the table uses for accepted ports.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.message);
  }
}

// This is stricter than CheckPort: once there is a colon, a port must follow, and both 0 and 65536
// are refused. A scheme, path, query, user part or surrounding white space also makes the text
// unacceptable.
TEST(IsHostWithPort, TakesANameOrBracketedAddressAndAnOptionalPort) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"ocr.example.net", true},
      {"ocr.example.net:8443", true},
      {"a-b_c.d", true},
      {"[::1]:443", true},
      {"", false},
      {"https://ocr.example.net", false},
      {"ocr.example.net/v2", false},
      {"ocr.example.net?x=1", false},
      {"user@ocr.example.net", false},
      {" ocr.example.net", false},
      {"ocr.example.net\t", false},
      {"ocr.example.net:", false},
      {"ocr.example.net:0", false},
      {"ocr.example.net:65536", false},
      {"[::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsHostWithPort(c.text), c.accepted);
  }
}

}  // namespace
}  // namespace platform::http
