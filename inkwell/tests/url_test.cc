/*
 * Checks how a URL text is split into parts, which texts are refused and with what message, and
 * how escapes are decoded. Failures come back as returned errors, so the tests compare their
 * messages word for word.
 */
#include "inkwell/core/url.h"

#include <gtest/gtest.h>

namespace inkwell::core {
namespace {

// raw_path keeps the escapes while path is decoded, /a%2Fb%20c against /a/b c, so only the raw
// form still tells an escaped slash from a real one. String() leaves out the fragment and a ? with
// no query after it.
TEST(ParseUrl, SplitsHostPathAndQuery) {
  const struct {
    std::string_view text, host, raw_path, path, raw_query, sent;
  } cases[] = {
      {"https://ocr.example.test/v2/p/ocr/general-text", "ocr.example.test",
       "/v2/p/ocr/general-text", "/v2/p/ocr/general-text", "",
       "https://ocr.example.test/v2/p/ocr/general-text"},
      {"https://127.0.0.1:8443", "127.0.0.1:8443", "", "", "", "https://127.0.0.1:8443"},
      {"HTTPS://h/a%2Fb%20c?x=1&y#frag", "h", "/a%2Fb%20c", "/a/b c", "x=1&y",
       "https://h/a%2Fb%20c?x=1&y"},
      {"https://[::1]:9/p?", "[::1]:9", "/p", "/p", "", "https://[::1]:9/p"},
      {"https://h?q", "h", "", "", "q", "https://h?q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = ParseUrl(c.text);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->raw_path, c.raw_path);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->raw_query, c.raw_query);
    EXPECT_EQ(url->String(), c.sent);
  }
}

// The port is taken from the first colon on, so a:b:80 complains of :b:80. A bad escape is quoted
// as % with up to two bytes after it, fewer at the end of the text.
TEST(ParseUrl, RefusesWhatCannotBeSent) {
  const struct {
    std::string_view text, message;
  } cases[] = {
      {"https://exa mple.com/v2", "invalid character \" \" in host name"},
      {"https://h:80a/v2", "invalid port \":80a\" after host"},
      {"https://a:b:80/v2", "invalid port \":b:80\" after host"},
      {"https:///v2", "missing host"},
      {"ocr.example.test/v2", "missing protocol scheme"},
      {"1https://h/", "first character of scheme is not a letter"},
      {"https://h/v2\n", "invalid control character in URL"},
      {"https://h/a%zzb", "invalid URL escape \"%zz\""},
      {"https://h/a%2", "invalid URL escape \"%2\""},
      {"https://[::1/", "missing ']' in host"},
      {"https://user@h/", "invalid character \"@\" in host name"},
      {"https://\xe3\x80\x80h/", "invalid character \"\\xe3\" in host name"},
      {"https://h:\xc2\xa0/v2", "invalid port \":\\u00a0\" after host"},
      {"https://h/a%\xc2\xa0", "invalid URL escape \"%\\u00a0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = ParseUrl(c.text);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().message, c.message);
  }
}

// The second argument says whether + stands for a space; percent escapes are decoded either way.
TEST(Unescape, DecodesEscapesAndOptionallyPlus) {
  EXPECT_EQ(Unescape("a+b%41%e2%82%ac", true).value(), "a bA\xe2\x82\xac");
  EXPECT_EQ(Unescape("a+b", false).value(), "a+b");
  EXPECT_EQ(Unescape("100%", false).error().message, "invalid URL escape \"%\"");
}

}  // namespace
}  // namespace inkwell::core
