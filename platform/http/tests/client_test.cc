/*
 * Runs the shared client against a local HTTPS fake and checks the answer or error that Send
 * returns and, in many cases, the request as the fake echoed or recorded it. Cases rely on the
 * fixture's SetUp, which clears the record and resets the proxy and certificate variables, so a
 * case may change those without undoing it. Tables of cases drive the suites for bodies, paths,
 * refusals and proxies. The checks with few descriptors run as death tests, in a process of their
 * own and without the fixture.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fs/tests/temp_folder.h"
#include "platform/http/http.h"
#include "platform/http/tests/client_fixture.h"
#include "platform/http/tests/fake_service.h"
#include "platform/os/os.h"

namespace platform::http {
namespace {

using std::chrono_literals::operator""ms;

// A port on 127.0.0.1 that nothing listens on: bound once to learn a free number, then let go.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the zeroed address is 0, which asks the system to choose a free one; getsockname
  // then reads the number back, in network byte order.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class HttpClientTest : public ClientFixture {};

TEST_F(HttpClientTest, GetSendsHeadersInOrderAndReadsTheAnswer) {
  // X-First appears twice with another header between, so the checks below notice a client that
  // merges, drops or reorders repeated names. X-Empty checks that a header without a value is
  // still sent.
  const Request request{
      .method = "GET",
      .url = fake().Url("/items?id=7&kind=a%2Fb"),
      .headers = {
          {"X-First", "1"}, {"X-Empty", ""}, {"X-Second", "two words"}, {"X-First", "again"}}};
  auto response = Send(request);
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->HeaderValue("content-type"), "application/json");
  EXPECT_EQ(response->HeaderValue("X-Not-There"), "");

  const auto echoed = nlohmann::json::parse(response->body);
  EXPECT_EQ(echoed["method"], "GET");
  EXPECT_EQ(echoed["path"], "/items?id=7&kind=a%2Fb");
  EXPECT_EQ(echoed["body"], "");
  EXPECT_EQ(ValuesOf(echoed, "X-First"), (std::vector<std::string>{"1", "again"}));
  EXPECT_EQ(ValuesOf(echoed, "X-Empty"), std::vector<std::string>{""});
  EXPECT_EQ(ValuesOf(echoed, "X-Second"), std::vector<std::string>{"two words"});
  // The client also sends headers of its own, so only names that begin with "X-" are compared;
  // rfind with position 0 matches at the start alone.
  std::vector<std::string> ours;
  for (const std::string& name : HeaderNames(echoed)) {
    if (name.rfind("X-", 0) == 0) ours.push_back(name);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"X-First", "X-Empty", "X-Second", "X-First"}));
  // An empty list means the header did not arrive at all, which is different from arriving with an
  // empty value.
  EXPECT_EQ(ValuesOf(echoed, "Content-Length"), std::vector<std::string>{});
  EXPECT_EQ(ValuesOf(echoed, "Content-Type"), std::vector<std::string>{});
}

struct BodyCase {
  const char* name;
  std::string method;
  std::string body;
  std::vector<Header> headers;
  // The values the fake should see, as a list: an empty one demands that no Content-Type was
  // added.
  std::vector<std::string> expected_content_type;
};

// GoogleTest finds this overload by the argument's type and prints a case by its name instead of
// by its bytes.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class HttpBodyTest : public HttpClientTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(HttpBodyTest, BodyArrivesWholeWithoutAddedHeaders) {
  const BodyCase& c = GetParam();
  const auto echoed = Echoed(
      {.method = c.method, .url = fake().Url("/upload"), .headers = c.headers, .body = c.body});
  // Echoed returns null once it has reported a failure, and the lookups below need an object.
  ASSERT_FALSE(echoed.is_null());
  EXPECT_EQ(echoed["method"], c.method);
  const std::string arrived = echoed["body"];
  EXPECT_EQ(arrived.size(), c.body.size());
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts on a mismatch, and the
  // largest body here is 2 << 20, or 2,097,152 bytes. The size check above still gives a useful
  // number.
  EXPECT_TRUE(arrived == c.body);
  // An empty POST must also state its length, as "0"; a GET without a body, tested above, sends no
  // such header.
  EXPECT_EQ(ValuesOf(echoed, "Content-Length"),
            std::vector<std::string>{std::to_string(c.body.size())});
  EXPECT_EQ(ValuesOf(echoed, "Content-Type"), c.expected_content_type);
  EXPECT_EQ(ValuesOf(echoed, "Expect"), std::vector<std::string>{});
  EXPECT_EQ(ValuesOf(echoed, "Transfer-Encoding"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HttpBodyTest,
    testing::Values(
        BodyCase{"JsonPost",
                 "POST",
                 R"({"url":"https://x"})",
                 {{"Content-Type", "application/json; charset=utf-8"}},
                 {"application/json; charset=utf-8"}},
        BodyCase{"PostWithoutContentTypeGetsNone", "POST", "a=1", {}, {}},
        BodyCase{"EmptyPost", "POST", "", {}, {}},
        // Large enough that a client asking for a 100 (Continue) answer first would do so.
        BodyCase{"LargePost",
                 "POST",
                 std::string(2 << 20, 'x'),
                 {{"Content-Type", "text/plain"}},
                 {"text/plain"}},
        BodyCase{"BinaryBodyWithNul", "POST", std::string("a\0b\x01", 4), {}, {}},
        BodyCase{"Put", "PUT", "{}", {}, {}},
        BodyCase{"DeleteWithBody", "DELETE", "{\"id\":1}", {}, {}},
        BodyCase{"Patch", "PATCH", "p", {}, {}}),
    [](const testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

TEST_F(HttpClientTest, DeleteWithoutBodySendsNone) {
  const auto echoed = Echoed({.method = "DELETE", .url = fake().Url("/v1/meetings/5")});
  ASSERT_FALSE(echoed.is_null());
  EXPECT_EQ(echoed["method"], "DELETE");
  EXPECT_EQ(echoed["body"], "");
}

TEST_F(HttpClientTest, EveryStatusIsAnAnswer) {
  // Statuses of 400 and above come back as a Response too; an Error is left for exchanges that
  // gave no usable answer. A 204 has no body in HTTP, hence the empty text expected for it.
  for (int status : {201, 204, 400, 403, 404, 408, 500, 504}) {
    SCOPED_TRACE(status);
    auto response = Send(
        {.method = "POST", .url = fake().Url("/status/" + std::to_string(status)), .body = "{}"});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, status);
    EXPECT_EQ(response->body, status == 204 ? "" : "status " + std::to_string(status));
  }
}

class HttpPathTest : public HttpClientTest, public testing::WithParamInterface<const char*> {};

// The paths hold dot segments, doubled slashes and escapes that a client might tidy up: "/a/../b"
// would become "/b". The fake must see the very text that was given.
TEST_P(HttpPathTest, PathArrivesAsWritten) {
  const auto echoed = Echoed({.url = fake().Url(GetParam())});
  ASSERT_FALSE(echoed.is_null());
  EXPECT_EQ(echoed["path"], GetParam());
}

INSTANTIATE_TEST_SUITE_P(Paths, HttpPathTest,
                         testing::Values("/a/../b", "/a/./b", "/x/%2e%2e/y", "/v1/a%2Fb/c",
                                         "/a/b/..", "/a//b", "/q?x=../y&z=%20"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes an underscore. Paths that differ only in
                           // punctuation could then collide, so the index is added: "/a/../b" at
                           // index 0 becomes "_a____b_0".
                           std::string name;
                           for (const char* c = info.param; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name + "_" + std::to_string(info.index);
                         });

TEST_F(HttpClientTest, TimeOutEndsTheExchange) {
  const std::string url = fake().Url("/sleep/3000");
  // The fake's delay of 3000 ms is far beyond the 200 ms allowed, so the outcome does not hang on
  // a slow machine.
  auto response = Send({.url = url, .timeout = 200ms});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::kTimeout);
  // Only the start of the message is fixed, the method and address of the request; the reason
  // after it is left open.
  EXPECT_EQ(response.error().message.rfind("GET " + url + ": ", 0), 0u) << response.error().message;
}

TEST_F(HttpClientTest, AnswerWithinTheTimeOutArrives) {
  auto response = Send({.url = fake().Url("/sleep/50"), .timeout = 5000ms});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->body, "slept");
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndKeepsOnlyTheLastAnswersHeaders) {
  auto response = Send({.url = fake().Url("/redirect/10")});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "arrived");
  // Each redirect answer carries a Location header, so an empty value shows that the headers of
  // earlier answers were dropped.
  EXPECT_EQ(response->HeaderValue("Location"), "");
  // The first request and the ten that followed redirects make 11. The request that fetches the
  // record is not counted in it.
  EXPECT_EQ(Recorded().size(), 11u);
}

TEST_F(HttpClientTest, EleventhRedirectIsRefused) {
  const std::string url = fake().Url("/redirect/11");
  auto response = Send({.url = url});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::kRedirect);
  EXPECT_EQ(response.error().message.rfind("GET " + url + ": ", 0), 0u) << response.error().message;
  // Again 11 requests: the eleventh brings back the eleventh redirect, and the client stops there
  // instead of sending a twelfth.
  EXPECT_EQ(Recorded().size(), 11u);
}

TEST_F(HttpClientTest, PostRedirectedBy302GoesOnAsGetWithoutBody) {
  // The redirect stays within the fake's origin. A POST with a body that is sent to another origin
  // would get the redirect itself as its answer and never reach the second request checked below.
  auto response = Send({.method = "POST", .url = fake().Url("/redirect/1"), .body = "payload"});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->body, "arrived");
  const auto recorded = Recorded();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0]["method"], "POST");
  EXPECT_EQ(recorded[0]["body"], "payload");
  EXPECT_EQ(recorded[1]["method"], "GET");
  EXPECT_EQ(recorded[1]["body"], "");
}

TEST_F(HttpClientTest, RedirectToAnotherSchemeIsRefused) {
  for (const char* location : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(location);
    const std::string url = fake().Url("/redirect-to?location=") + location;
    auto response = Send({.url = url});
    ASSERT_FALSE(response.has_value());
    // The address the caller gave is valid, so the kind is kRedirect, not the kInvalidRequest that
    // the same schemes get when a caller asks for them directly.
    EXPECT_EQ(response.error().kind, ErrorKind::kRedirect);
    EXPECT_EQ(response.error().message.rfind("GET " + url + ": ", 0), 0u)
        << response.error().message;
  }
}

// Redirects to another origin: the headers marked as credentials, and the usual credential
// headers, stay behind; the others go on. (A body would not go on at all: body_redirect_test.)
TEST_F(HttpClientTest, CredentialsStayWithTheRequestsOrigin) {
  // A second fake on the same host has another port, which already makes it another origin.
  FakeService other;
  ASSERT_EQ(other.Start(), "");
  const fs::TempFolder folder;
  // SSL_CERT_FILE names a single file, so the certificates of both fakes are joined in one bundle;
  // with only one of them, the redirect to the other port would fail on trust before any header
  // could be checked.
  const std::string bundle = folder.Path("ca.pem");
  {
    // The inner block closes the stream, so the bundle is completely written before the client
    // reads it.
    std::ofstream out(bundle);
    for (const std::string& file : {fake().ca_file(), other.ca_file()}) {
      std::ifstream in(file);
      out << in.rdbuf();
    }
  }
  setenv("SSL_CERT_FILE", bundle.c_str(), 1);
  const std::string port = std::to_string(fake().port());
  const std::string localhost_echo = "https://localhost:" + port + "/echo";
  const struct {
    const char* name;
    std::string location;
    bool credentials;
  } cases[] = {
      {"same origin", "/echo", true},
      {"same origin, whole address", fake().Url("/echo"), true},
      {"other host", localhost_echo, false},
      {"other port", other.Url("/echo"), false},
      // "{status}" stands for the status of the first redirect, which the second repeats.
      {"back to the origin after leaving it",
       "https://localhost:" + port +
           "/redirect-to?status={status}%26location=" + fake().Url("/echo"),
       false},
  };
  // Both statuses are needed because they treat the method differently: 302 turns the POST into a
  // GET, while 307 repeats it as a POST. The credential rule must hold for both.
  for (const char* status : {"302", "307"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(status) + " " + c.name);
      std::string location = c.location;
      if (auto at = location.find("{status}"); at != std::string::npos) {
        // Eight is the length of "{status}". In that case's location the "%26" stands for an "&"
        // that belongs to the inner address; written plainly, it would end the outer location
        // parameter too early.
        location.replace(at, 8, status);
      }
      // The third field marks X-Token and Content-Type as credentials. Authorization and Cookie
      // carry no mark and must be held back by name, and X-Plain shows that an ordinary header
      // still goes on.
      auto response =
          Send({.method = "POST",
                .url = fake().Url("/redirect-to?status=") + status + "&location=" + location,
                .headers = {{"X-Token", "secret", true},
                            {"Content-Type", "text/signed", true},
                            {"Authorization", "Bearer a"},
                            {"Cookie", "c=1"},
                            {"X-Plain", "p"}}});
      ASSERT_TRUE(response.has_value()) << response.error().message;
      const auto echoed = nlohmann::json::parse(response->body);
      const std::vector<std::string> absent;
      const auto expect = [&](const char* name, const char* value) {
        // Where credentials may go on, the value must arrive exactly once; elsewhere the header
        // must be missing altogether, not merely empty.
        EXPECT_EQ(ValuesOf(echoed, name), c.credentials ? std::vector<std::string>{value} : absent)
            << name;
      };
      expect("X-Token", "secret");
      // A body whose type stayed behind goes on untyped, never with a type the client made up.
      expect("Content-Type", "text/signed");
      expect("Authorization", "Bearer a");
      expect("Cookie", "c=1");
      EXPECT_EQ(ValuesOf(echoed, "X-Plain"), std::vector<std::string>{"p"});
      EXPECT_EQ(echoed["method"].get<std::string>(), std::string(status) == "307" ? "POST" : "GET");
    }
  }
}

TEST_F(HttpClientTest, MethodAndBodyAfterEachKindOfRedirect) {
  // After 301 a POST becomes a GET without its body, but a PUT goes on unchanged. After 303 both
  // PUT and DELETE become GET, and 307 and 308 keep method and body. Every redirect leads to
  // "/echo" on the same origin, so the body is free to follow.
  const struct {
    const char* status;
    const char* method;
    const char* then_method;
    const char* then_body;
  } cases[] = {
      {"301", "POST", "GET", ""},   {"301", "PUT", "PUT", "b"}, {"303", "PUT", "GET", ""},
      {"303", "DELETE", "GET", ""}, {"307", "PUT", "PUT", "b"}, {"308", "POST", "POST", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.method);
    auto response = Send({.method = c.method,
                          .url = fake().Url("/redirect-to?status=") + c.status + "&location=/echo",
                          .body = "b"});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    const auto echoed = nlohmann::json::parse(response->body);
    EXPECT_EQ(echoed["method"], c.then_method);
    EXPECT_EQ(echoed["body"], c.then_body);
  }
}

TEST_F(HttpClientTest, RedirectFromHttpsToHttpIsRefused) {
  const std::string url =
      fake().Url("/redirect-to?location=http://127.0.0.1:" + std::to_string(fake().port()) + "/x");
  auto response = Send({.url = url, .headers = {{"Authorization", "a"}}});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::kRedirect);
  EXPECT_EQ(response.error().message, "GET " + url + ": redirect from https to http refused");
  // Only the first request was recorded, so the client refused on reading the Location and sent
  // nothing to the http address.
  EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(HttpClientTest, AnAnswerLongerThanTheBoundFails) {
  // The default bound is 64 << 20, or 67,108,864 bytes.
  EXPECT_EQ(Request{}.max_body_bytes, std::size_t{64} << 20);
  // A chunked answer in HTTP states no total length beforehand, so there the bound has to hold
  // against the bytes as they arrive. The bound itself is included: 1000 bytes fit and 1001 fail.
  for (const char* framing : {"", "?chunked=1"}) {
    SCOPED_TRACE(framing);
    auto fits =
        Send({.url = fake().Url(std::string("/bytes/1000") + framing), .max_body_bytes = 1000});
    ASSERT_TRUE(fits.has_value()) << fits.error().message;
    EXPECT_EQ(fits->body, std::string(1000, 'x'));
    const std::string url = fake().Url(std::string("/bytes/1001") + framing);
    auto over = Send({.url = url, .max_body_bytes = 1000});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, ErrorKind::kTooLarge);
    EXPECT_EQ(over.error().message, "GET " + url + ": answer body larger than 1000 bytes");
  }
}

struct RefusalCase {
  const char* name;
  Request request;
  // The text after the method and address in the error message, compared in full.
  std::string expected_reason;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

constexpr char kBadAddress[] = "invalid address: contains a space, a line break or NUL";
constexpr char kBadScheme[] = "unsupported scheme: only http and https are allowed";

class HttpRefusalTest : public HttpClientTest, public testing::WithParamInterface<RefusalCase> {};

// The fake's address is only known once it runs, so "<fake>" in the cases stands for it.
std::string WithFake(std::string text, const FakeService& fake) {
  const std::string marker = "<fake>";
  // Each search starts again at the front of the text; it ends because the address put in does not
  // contain the marker.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
    text.replace(at, marker.size(), fake.Url(""));
  }
  return text;
}

TEST_P(HttpRefusalTest, RefusedBeforeAnythingIsSent) {
  // The parameter is constant and shared, so the marker is replaced in a copy.
  Request request = GetParam().request;
  request.url = WithFake(request.url, fake());
  auto response = Send(request);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::kInvalidRequest);
  // The message repeats the method and address as given, even when they are the fault; with an
  // empty method it begins with a blank.
  EXPECT_EQ(response.error().message,
            request.method + " " + request.url + ": " + GetParam().expected_reason);
  // An empty record proves that the refusal came before the fake received a request.
  EXPECT_EQ(Recorded(), nlohmann::json::array());
}

// FindRequestFault stops at the first fault, so each case breaks one rule only; a second fault
// could hide the one meant. The negative time-out is refused as well, although that function does
// not look at the time-out. The value with NUL gives its length, since a plain literal would end
// at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Refusals, HttpRefusalTest,
    testing::Values(
        RefusalCase{"CarriageReturnInValue",
                    {.url = "<fake>/x", .headers = {{"X-Ok", "1"}, {"X-Bad", "a\rInjected: yes"}}},
                    "invalid value of header \"X-Bad\": contains a line break or NUL"},
        RefusalCase{"LineFeedInValue",
                    {.url = "<fake>/x", .headers = {{"Authorization", "a\nInjected: yes"}}},
                    "invalid value of header \"Authorization\": contains a line break or NUL"},
        RefusalCase{"NulInValue",
                    {.url = "<fake>/x", .headers = {{"X-Bad", std::string("a\0b", 3)}}},
                    "invalid value of header \"X-Bad\": contains a line break or NUL"},
        RefusalCase{"ColonInName",
                    {.url = "<fake>/x", .headers = {{"X-Bad: x", "1"}}},
                    "invalid header name \"X-Bad: x\""},
        RefusalCase{"SpaceInName",
                    {.url = "<fake>/x", .headers = {{"X Bad", "1"}}},
                    "invalid header name \"X Bad\""},
        RefusalCase{
            "EmptyName", {.url = "<fake>/x", .headers = {{"", "1"}}}, "invalid header name \"\""},
        RefusalCase{"BadMethod",
                    {.method = "GET /x HTTP/1.1\r\n", .url = "<fake>/x"},
                    "invalid method \"GET /x HTTP/1.1\r\n\""},
        RefusalCase{"EmptyMethod", {.method = "", .url = "<fake>/x"}, "invalid method \"\""},
        RefusalCase{"LineFeedInAddress", {.url = "<fake>/x\nHost: evil"}, kBadAddress},
        RefusalCase{"SpaceInAddress", {.url = "<fake>/a b"}, kBadAddress},
        RefusalCase{"FileScheme", {.url = "file:///etc/passwd"}, kBadScheme},
        RefusalCase{"FtpScheme", {.url = "ftp://127.0.0.1/x"}, kBadScheme},
        RefusalCase{"NoScheme", {.url = "127.0.0.1/x"}, kBadScheme},
        RefusalCase{"NegativeTimeOut", {.url = "<fake>/x", .timeout = -1ms}, "negative time-out"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(HttpClientTest, UppercaseSchemeIsAllowed) {
  auto response = Send({.url = "HTTPS://127.0.0.1:" + std::to_string(fake().port()) + "/x"});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
}

// The first exchange leaves an open connection and a TLS session behind; neither may carry
// the trust over once the CA is no longer named.
TEST_F(HttpClientTest, UntrustedServerFailsAsTransport) {
  ASSERT_TRUE(Send({.url = fake().Url("/trusted")}).has_value());
  unsetenv("SSL_CERT_FILE");
  auto response = Send({.url = fake().Url("/x")});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::kTransport);
  // The CA is named again only so that Recorded can reach the fake. The count of 1 is the
  // "/trusted" request; "/x" never arrived.
  setenv("SSL_CERT_FILE", fake().ca_file().c_str(), 1);
  EXPECT_EQ(Recorded().size(), 1u);
}

TEST_F(HttpClientTest, TrustsAFolderOfHashedCertificatesFromSslCertDir) {
  // OpenSSL finds a certificate in a folder by its file name, the hash of the subject followed by
  // ".0", so the copy has to bear exactly that name.
  auto hash = os::RunProgram({"openssl", "x509", "-hash", "-noout", "-in", fake().ca_file()});
  ASSERT_TRUE(hash.has_value() && hash->Succeeded());
  const fs::TempFolder folder;
  std::string name = hash->standard_output;
  // The program ends its output with a line break, which would become part of the file name.
  // Everything after the last other character is cut.
  name.erase(name.find_last_not_of("\n") + 1);
  std::filesystem::copy_file(fake().ca_file(), folder.Path(name + ".0"));

  // With SSL_CERT_FILE gone, the folder is the only one of the two settings that can make the fake
  // trusted.
  unsetenv("SSL_CERT_FILE");
  setenv("SSL_CERT_DIR", folder.path().c_str(), 1);
  auto response = Send({.url = fake().Url("/x")});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
}

TEST_F(HttpClientTest, ClosedPortFailsAsTransport) {
  const std::string url = "https://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  // Nothing accepts the connection, so the failure comes before TLS starts, and the missing
  // certificate for this address plays no part.
  auto response = Send({.url = url, .timeout = 5000ms});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::kTransport);
  EXPECT_EQ(response.error().message.rfind("GET " + url + ": ", 0), 0u) << response.error().message;
}

// A port on 127.0.0.1 that takes connections into its queue and never answers.
int ListeningPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The system completes connections into the queue without any accept call. The descriptor is
  // left open on return, because closing it would make the port refuse connections.
  listen(fd, 8);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Sends to `url` with only `spare` descriptors left below the limit, and tells on standard error
// what came back; the library sets itself up first with descriptors at hand, as a program's
// first request does. Run in a process of its own, since it lowers the process's limit.
void SendWithSpareDescriptors(const std::string& url, int spare) {
  (void)Client::Shared().Send({.url = url, .timeout = 5000ms});
  // open returns the lowest free descriptor number, so every number below it is in use. The limit
  // is one more than the highest number allowed: if 7 is free, a limit of 7 leaves none, and with
  // one spare the limit of 8 allows just number 7.
  const int lowest_free = open("/dev/null", O_RDONLY);
  close(lowest_free);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Only the soft limit is lowered; the hard one keeps the value just read.
  limit.rlim_cur = static_cast<rlim_t>(lowest_free + spare);
  setrlimit(RLIMIT_NOFILE, &limit);
  auto response = Client::Shared().Send({.url = url, .timeout = 5000ms});
  if (response) {
    // Written to standard error because that is the stream EXPECT_EXIT matches its pattern
    // against.
    std::fprintf(stderr, "an answer\n");
  } else {
    std::fprintf(stderr, "%s: %s\n",
                 response.error().kind == ErrorKind::kLocalResource ? "local" : "other kind",
                 response.error().message.c_str());
  }
  // Flushed by hand, since _Exit runs no exit handlers or destructors and need not flush streams.
  // Its status 0 is the one the death tests expect.
  std::fflush(stderr);
  std::_Exit(0);
}

// With no descriptor left for a socket, or for the file of trusted certificates once the socket
// is made, the exchange fails as this machine's own failure, with the system's text.
TEST(HttpLocalResourceDeathTest, NoDescriptorLeftIsALocalFailure) {
  // In this style the child process runs the test program anew instead of continuing from a bare
  // fork, which matters if threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no spare descriptor the socket itself cannot be made. The pattern accepts any port, as
  // the number is chosen at run time.
  EXPECT_EXIT(
      SendWithSpareDescriptors("https://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", 0),
      testing::ExitedWithCode(0),
      "local: GET https://127\\.0\\.0\\.1:[0-9]+/x: create socket: Too many open files");
  // One spare descriptor goes to the socket, so opening the certificate file is what fails. The
  // port has to take connections, or the exchange would end before certificates are needed. The
  // variable is set inside the statement and so changes only the child's environment.
  EXPECT_EXIT(
      {
        setenv("SSL_CERT_FILE", "/dev/null", 1);
        SendWithSpareDescriptors("https://127.0.0.1:" + std::to_string(ListeningPort()) + "/x", 1);
      },
      testing::ExitedWithCode(0),
      "local: GET https://127\\.0\\.0\\.1:[0-9]+/x: .*/dev/null.*: Too many open files");
}

struct ProxyCase {
  const char* name;
  // Variables to set, in order; the value "<proxy>" is replaced by the closed port's address once
  // that is known.
  std::vector<std::pair<std::string, std::string>> environment;
  bool goes_through_proxy;
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class HttpProxyTest : public HttpClientTest, public testing::WithParamInterface<ProxyCase> {};

// The proxy named in the environment is a closed port, so a request that tries it fails there,
// and one that goes straight to the fake succeeds.
TEST_P(HttpProxyTest, ProxyComesFromTheEnvironment) {
  const std::string proxy_port = std::to_string(ClosedPort());
  // SetUp has removed all the proxy variables, so the ones set here are the only ones in force.
  for (const auto& [name, value] : GetParam().environment) {
    const std::string filled = value == "<proxy>" ? "http://127.0.0.1:" + proxy_port : value;
    setenv(name.c_str(), filled.c_str(), 1);
  }
  auto response = Send({.url = fake().Url("/x"), .timeout = 5000ms});
  if (GetParam().goes_through_proxy) {
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, ErrorKind::kTransport);
    // The proxy's port in the message shows that the proxy was tried; a failure at the fake would
    // not name it.
    EXPECT_NE(response.error().message.find("port " + proxy_port), std::string::npos)
        << response.error().message;
  } else {
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->status, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, HttpProxyTest,
    testing::Values(
        ProxyCase{"LowerCaseHttps", {{"https_proxy", "<proxy>"}}, true},
        ProxyCase{"UpperCaseHttps", {{"HTTPS_PROXY", "<proxy>"}}, true},
        ProxyCase{"LowerCaseAll", {{"all_proxy", "<proxy>"}}, true},
        ProxyCase{"UpperCaseAll", {{"ALL_PROXY", "<proxy>"}}, true},
        // A plain-http proxy setting is not used for an https address.
        ProxyCase{"HttpProxyOnlyForHttp", {{"http_proxy", "<proxy>"}}, false},
        ProxyCase{
            "LowerCaseNoProxy", {{"HTTPS_PROXY", "<proxy>"}, {"no_proxy", "127.0.0.1"}}, false},
        ProxyCase{
            "UpperCaseNoProxy", {{"HTTPS_PROXY", "<proxy>"}, {"NO_PROXY", "127.0.0.1"}}, false},
        ProxyCase{"NoProxyForEverything", {{"ALL_PROXY", "<proxy>"}, {"NO_PROXY", "*"}}, false}),
    [](const testing::TestParamInfo<ProxyCase>& info) { return info.param.name; });

TEST_F(HttpClientTest, ManyThreadsShareTheClient) {
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 5;
  // Sized before the threads start, so that each thread appends only to its own inner vector and
  // no lock is needed.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
        auto response =
            Client::Shared().Send({.method = "POST", .url = fake().Url(path), .body = path});
        // A failure is stored as its message, so the comparison after the join shows the reason in
        // place of the expected path. Each body equals its own path, which exposes answers handed
        // to the wrong thread.
        seen[t].push_back(response
                              ? nlohmann::json::parse(response->body)["body"].get<std::string>()
                              : response.error().message);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRequestsEach; ++i) {
      EXPECT_EQ(seen[t][i], "/t" + std::to_string(t) + "/" + std::to_string(i));
    }
  }
  // 8 threads with 5 requests each make 40 records, so no request was lost or sent twice.
  EXPECT_EQ(Recorded().size(), static_cast<size_t>(kThreads * kRequestsEach));
}

}  // namespace
}  // namespace platform::http
