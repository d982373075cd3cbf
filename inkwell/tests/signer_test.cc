/*
 * Checks request signing from its smallest steps up to the finished Authorization header. The
 * tests first pin the escaping and the canonical path, query and headers, then the canonical
 * request that joins them with the body hash, then the string to sign, and after that Sign as a
 * whole. Whole signatures can be compared only because OcrRequest fixes the date; a change in the
 * layout of the canonical text changes them too. The last test checks the date format on its own.
 */
#include "inkwell/core/signer.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace inkwell::core {
namespace {

using std::chrono::sys_days;

constexpr std::string_view kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kBody = R"({"url":"https://img.example/a.png"})";

Request MakeRequest(std::string_view url) {
  Request request;
  request.method = "POST";
  request.url = ParseUrl(url).value();
  return request;
}

BodyReader BodyOf(std::string bytes) {
  return [bytes]() -> tl::expected<std::string, Error> { return bytes; };
}

// Besides the failure itself, this shows whether a step reads the body at all: a step that
// succeeds with it did not.
BodyReader FailingBody() {
  return
      []() -> tl::expected<std::string, Error> { return tl::unexpected(Error{"disk went away"}); };
}

// The OCR client's request shape, signed at a time fixed by its own X-Sdk-Date header.
Request OcrRequest() {
  Request request = MakeRequest("https://ocr.example.test/v2/p1/ocr/general-text");
  request.headers.Set("Content-Type", "application/json; charset=utf-8");
  request.headers.Set("X-Project-Id", "p1");
  request.headers.Set("X-Sdk-Date", "20240307T091530Z");
  request.body = BodyOf(std::string(kBody));
  return request;
}

// Letters, digits and - _ . ~ stay, and a two-byte character becomes two escapes, here C3 and A9.
// The last row gives its length because a string_view made from the literal alone would stop at
// the zero byte.
TEST(Escape, KeepsUnreservedBytesAndEncodesEveryOtherByteInUpperCaseHex) {
  const struct {
    std::string_view text, escaped;
  } cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {" ", "%20"},
      {"/", "%2F"},
      {"a+b=c&d", "a%2Bb%3Dc%26d"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"%", "%25"},
      {std::string_view("\x00\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escape(c.text), c.escaped);
  }
}

// The path is decoded, split at / and escaped again piece by piece, so an escaped slash turns into
// a real one: a%2Fb gives a/b. A + in a path is an ordinary character and becomes %2B, not a
// space. A closing slash is added unless one is already there.
TEST(CanonicalURI, EscapesEachDecodedPieceAndEndsWithSlash) {
  const struct {
    std::string_view url, canonical;
  } cases[] = {
      {"https://h", "/"},
      {"https://h/", "/"},
      {"https://h/v2/p1/ocr/general-text", "/v2/p1/ocr/general-text/"},
      {"https://h/a/b/", "/a/b/"},
      {"https://h/caf\xC3\xA9/x", "/caf%C3%A9/x/"},
      {"https://h/a%20b/c+d", "/a%20b/c%2Bd/"},
      {"https://h/v2/a%2Fb/ocr", "/v2/a/b/ocr/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CanonicalURI(MakeRequest(c.url)), c.canonical);
  }
}

// Pairs are sorted by name and then by value, so b=2&a=3&a=1 gives a=1&a=3&b=2. Here + does mean a
// space, a name without = gets one, only the first = splits a pair, and a pair with a broken
// escape or an empty piece is dropped.
TEST(CanonicalQueryString, SortsDecodesAndRewritesTheSentQuery) {
  const struct {
    std::string_view query, canonical;
  } cases[] = {
      {"", ""},
      {"b=2&a=3&a=1", "a=1&a=3&b=2"},
      {"q=a+b", "q=a%20b"},
      {"flag", "flag="},
      {"k=%41%2f", "k=A%2F"},
      {"bad=%zz&ok=1", "ok=1"},
      {"a=1&&b=2", "a=1&b=2"},
      {"x=1=2", "x=1%3D2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Request request = MakeRequest("https://h/p?" + std::string(c.query));
    EXPECT_EQ(CanonicalQueryString(request), c.canonical);
    // The call also rewrites the request's own query, so that the query sent is the one that was
    // signed.
    EXPECT_EQ(request.url.raw_query, c.canonical);
  }
}

TEST(SignedHeaders, LowerCasesNamesOnceEachInByteOrder) {
  Request request = MakeRequest("https://h/");
  request.headers.Add("X-Project-Id", "p");
  request.headers.Add("content-type", "a");
  request.headers.Add("Accept", "1");
  request.headers.Add("accept", "2");
  EXPECT_EQ(SignedHeaders(request),
            (std::vector<std::string>{"accept", "content-type", "x-project-id"}));
}

// The port stays part of host, and a Host header has no say. A repeated header gives one line per
// value, with the values sorted: b and " a " come out as a, then b. Trimming also takes Unicode
// spaces such as U+3000 and U+00A0, but inner runs of spaces stay.
TEST(CanonicalHeaders, SortsAndTrimsValuesAndTakesHostFromTheUrl) {
  Request request = MakeRequest("https://ocr.example.test:8443/");
  request.headers.Add("X-Multi", "b");
  request.headers.Add("x-multi", " a ");
  request.headers.Add("X-Spaced", " \t inner  space \t ");
  request.headers.Add("X-Wide", "\u3000wide\u00a0");
  request.headers.Add("Host", "ignored.example");
  EXPECT_EQ(CanonicalHeaders(request, {"host", "x-multi", "x-spaced", "x-wide"}),
            "host:ocr.example.test:8443\n"
            "x-multi:a\n"
            "x-multi:b\n"
            "x-spaced:inner  space\n"
            "x-wide:wide\n");
}

TEST(RequestPayload, GivesTheBodyAndLeavesACopyThatReadsAgain) {
  Request request = MakeRequest("https://h/");
  EXPECT_EQ(RequestPayload(request).value(), "");

  // Counts calls of the original reader. RequestPayload calls it once and leaves a reader over the
  // kept bytes in its place, so the two later reads give the same text and the count stays at 1.
  int reads = 0;
  request.body = [&reads]() -> tl::expected<std::string, Error> {
    ++reads;
    return std::string("once");
  };
  EXPECT_EQ(RequestPayload(request).value(), "once");
  EXPECT_EQ(request.body().value(), "once");
  EXPECT_EQ(RequestPayload(request).value(), "once");
  EXPECT_EQ(reads, 1);

  request.body = FailingBody();
  EXPECT_EQ(RequestPayload(request).error().message, "disk went away");
}

TEST(SignerDigests, MatchKnownValues) {
  EXPECT_EQ(HexEncodeSHA256Hash(""), kEmptySha256);
  EXPECT_EQ(HexEncodeSHA256Hash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(SignStringToSign("what do ya want for nothing?", "Jefe"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CanonicalRequest, LaysOutTheSixPartsWithTheBodyHash) {
  Request request = OcrRequest();
  // The first blank line is the empty query; the second comes from the newline that ends the
  // header block plus the one that separates the parts.
  EXPECT_EQ(CanonicalRequest(request, SignedHeaders(request)).value(),
            "POST\n"
            "/v2/p1/ocr/general-text/\n"
            "\n"
            "content-type:application/json; charset=utf-8\n"
            "x-project-id:p1\n"
            "x-sdk-date:20240307T091530Z\n"
            "\n"
            "content-type;x-project-id;x-sdk-date\n"
            "7ee86165fb04ebbe7d1893110ced5a78b16267ed8d50911a87fc94c9f733a3bf");
}

TEST(CanonicalRequest, PayloadHashOfNoBodyIsTheHashOfNothing) {
  Request request = MakeRequest("https://h/");
  const std::string canonical = CanonicalRequest(request, {}).value();
  // Five of the six newlines separate the six parts; the sixth belongs to the header block, which
  // ends with a newline even when it holds no headers.
  EXPECT_EQ(canonical, "POST\n/\n\n\n\n\n" + std::string(kEmptySha256));
}

TEST(CanonicalRequest, PresetContentHashIsUsedVerbatimWithoutReadingTheBody) {
  Request request = MakeRequest("https://h/");
  request.headers.Set("X-Sdk-Content-Sha256", "UNSIGNED-PAYLOAD");
  request.body = FailingBody();
  const std::string canonical = CanonicalRequest(request, SignedHeaders(request)).value();
  EXPECT_TRUE(canonical.ends_with("\nx-sdk-content-sha256\nUNSIGNED-PAYLOAD")) << canonical;

  // An empty preset counts as none, so the body is read after all and its error surfaces.
  request.headers.Set("X-Sdk-Content-Sha256", "");
  EXPECT_EQ(CanonicalRequest(request, SignedHeaders(request)).error().message, "disk went away");
}

TEST(StringToSign, NamesAlgorithmTimeAndCanonicalHash) {
  const SigningTime time = sys_days{std::chrono::year{2024} / 3 / 7} + std::chrono::hours{9} +
                           std::chrono::minutes{15} + std::chrono::seconds{30};
  EXPECT_EQ(StringToSign("", time),
            "SDK-HMAC-SHA256\n20240307T091530Z\n" + std::string(kEmptySha256));
}

TEST(AuthHeaderValue, JoinsKeyHeadersAndSignature) {
  EXPECT_EQ(AuthHeaderValue("abc", "AK", {"content-type", "x-sdk-date"}),
            "SDK-HMAC-SHA256 Access=AK, SignedHeaders=content-type;x-sdk-date, Signature=abc");
}

class SignTest : public ::testing::Test {
 protected:
  // Lies well after the date in OcrRequest, so the date found in a signed request tells which of
  // the two times Sign used.
  const SigningTime now_ = sys_days{std::chrono::year{2025} / 12 / 31} + std::chrono::hours{23} +
                           std::chrono::minutes{59} + std::chrono::seconds{58};
  const Signer plain_{"AK1", "SK1", ""};
  const Signer with_token_{"AK1", "SK1", "tok-1"};
};

TEST_F(SignTest, SignsAtThePresetDateAndLeavesIt) {
  Request request = OcrRequest();
  ASSERT_TRUE(plain_.Sign(request, now_));
  EXPECT_EQ(request.headers.Get("X-Sdk-Date"), "20240307T091530Z");
  EXPECT_EQ(request.headers.Get("X-Security-Token"), std::nullopt);
  EXPECT_EQ(request.headers.Get("Authorization"),
            "SDK-HMAC-SHA256 Access=AK1, SignedHeaders=content-type;x-project-id;x-sdk-date, "
            "Signature=57103e84a1804804003f61bea245cfdb95a0b679916ce46094a3b3a5a663a927");
  EXPECT_EQ(request.body().value(), kBody);
}

TEST_F(SignTest, SecurityTokenIsAddedBeforeTheHeadersAreListedSoItIsSigned) {
  Request request = OcrRequest();
  ASSERT_TRUE(with_token_.Sign(request, now_));
  EXPECT_EQ(request.headers.Get("X-Security-Token"), "tok-1");
  EXPECT_EQ(request.headers.Get("Authorization"),
            "SDK-HMAC-SHA256 Access=AK1, "
            "SignedHeaders=content-type;x-project-id;x-sdk-date;x-security-token, "
            "Signature=15f9e137ef6eeaae9b2e6345cc26f4287a543c94841abea32e7ad905fe35bf6a");
}

// The unreadable forms are an empty value, a dashed date, 30 February and a time without its
// closing Z. The second value, added under another spelling of the name, must be gone as well,
// since exactly one date may be left.
TEST_F(SignTest, MissingOrUnreadableDateIsReplacedByTheCurrentTime) {
  for (const char* preset : {"", "2024-03-07T09:15:30Z", "20240230T000000Z", "20240307T091530"}) {
    SCOPED_TRACE(preset);
    Request request = OcrRequest();
    request.headers.Add("x-sdk-date", "second value");
    request.headers.Set("X-Sdk-Date", preset);
    ASSERT_TRUE(plain_.Sign(request, now_));
    EXPECT_EQ(request.headers.Values("X-Sdk-Date"), std::vector<std::string>{"20251231T235958Z"});
  }
  Request request = OcrRequest();
  request.headers = Headers{};
  ASSERT_TRUE(plain_.Sign(request, now_));
  EXPECT_EQ(request.headers.Get("X-Sdk-Date"), "20251231T235958Z");
}

TEST_F(SignTest, SigningWithTheClockWritesADateThatReadsBack) {
  Request request = OcrRequest();
  request.headers = Headers{};
  // The header holds whole seconds, so the lower bound is cut to them too: a start at 10.7 s with
  // a written 10 would otherwise fail.
  const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  ASSERT_TRUE(plain_.Sign(request));
  const auto after = std::chrono::system_clock::now();
  const auto written = ParseSdkDate(request.headers.Get("X-Sdk-Date").value_or(""));
  ASSERT_TRUE(written);
  EXPECT_GE(*written, before);
  EXPECT_LE(*written, after);
}

TEST_F(SignTest, UnreadableBodyIsReturnedUnchangedAndNothingIsAuthorized) {
  Request request = OcrRequest();
  request.body = FailingBody();
  const auto signed_ = plain_.Sign(request, now_);
  ASSERT_FALSE(signed_);
  EXPECT_EQ(signed_.error().message, "disk went away");
  EXPECT_EQ(request.headers.Get("Authorization"), std::nullopt);
}

// An accepted text must also format back to itself, which rules out a second spelling of the same
// time. The rows sit on the edges: 29 February passes in 2024 but not in 2023, and hour 24, minute
// 60 and second 60 are refused, as are a lower-case z, a trailing space and a sign in the year.
TEST(SdkDate, ReadsOnlyTheExactFormOfARealTime) {
  const struct {
    std::string_view text;
    bool reads;
  } cases[] = {
      {"20240229T235959Z", true},  {"00000101T000000Z", true},  {"99991231T235959Z", true},
      {"20230229T000000Z", false}, {"20241301T000000Z", false}, {"20240100T000000Z", false},
      {"20240101T240000Z", false}, {"20240101T006000Z", false}, {"20240101T000060Z", false},
      {"20240101 000000Z", false}, {"20240101T000000z", false}, {"20240101T000000Z ", false},
      {"2024010T000000Z", false},  {"+0240101T000000Z", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseSdkDate(c.text);
    ASSERT_EQ(parsed.has_value(), c.reads);
    if (parsed) {
      EXPECT_EQ(FormatSdkDate(*parsed), c.text);
    }
  }
}

}  // namespace
}  // namespace inkwell::core
