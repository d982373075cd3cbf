/*
 * Checks the HTTP client from building its base address to handing a finished request to the
 * transport. A scripted transport stands at the far end: it records what would be sent and returns
 * prepared answers, so no network is used. The exchange tests pass a request through URL
 * generation, serialization, authentication and the context check, then inspect the record. Others
 * call URL generation or the OAuth2 authenticator directly to look at one step alone.
 */
#include "confab/internal/core/thttp/thttp.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "confab/tests/scripted_transport.h"
#include "platform/time/time.h"

namespace confab::internal::core::thttp {
namespace {

using platform::http::Header;

using confab::testing::ScriptedTransport;

// The client's transport function keeps a pointer to the given transport, so the transport must
// outlive the client. Its answers are read at each call, so a test may still replace them after
// this returns. A refused base would make value() throw.
std::shared_ptr<const Client> MakeClient(ScriptedTransport& transport) {
  return NewClient("api.test:8443",
                   {WithProtocol("https"), WithSerializer(serializable::SharedJSONSerializer()),
                    WithClient(transport.AsTransport())})
      .value();
}

TEST(NewClient, RefusesAnEmptyOrIllegalBase) {
  const struct {
    const char* name;
    std::string host;
    std::string protocol;
    std::string message;
  } cases[] = {
      {"empty host", "", "https", "http client's host can't be empty"},
      {"space in host", "a b", "https", "http client's protocol or host is illegal"},
      {"path in host", "a/b", "https", "http client's protocol or host is illegal"},
      {"bad protocol", "a", "1http", "http client's protocol or host is illegal"},
      {"empty protocol", "a", "", "http client's protocol or host is illegal"},
      {"underscore in protocol", "a", "ht_p", "http client's protocol or host is illegal"},
      {"tab in host", "a\tb", "https", "http client's protocol or host is illegal"},
      {"delete in host", "a\x7f", "https", "http client's protocol or host is illegal"},
      {"query in host", "a?b", "https", "http client's protocol or host is illegal"},
      {"fragment in host", "a#b", "https", "http client's protocol or host is illegal"},
      {"user in host", "u@a", "https", "http client's protocol or host is illegal"},
      {"backslash in host", "a\\b", "https", "http client's protocol or host is illegal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither a serializer nor a transport is given, so the refusal rests on the base alone. An
    // empty host has its own message, while an empty protocol shares the message for illegal
    // characters.
    auto client = NewClient(c.host, {WithProtocol(c.protocol)});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().Message(), c.message);
  }
  EXPECT_TRUE(NewClient("localhost:8080", {WithProtocol("http")}));
  // The host is only kept clear of what would end or break the address; its port and brackets
  // are judged when a request is made.
  for (const char* host : {"[x", "h:abc", "a~!$", "\xC3\xA9", "[::1]:443"}) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(NewClient(host, {WithProtocol("https")}));
  }
  // A protocol starts with a letter of either case, and after it digits, plus, hyphen and dot are
  // allowed too. The underscore and the leading digit refused above fall outside that rule.
  for (const char* protocol : {"Https", "h+t-t.p1", "x"}) {
    SCOPED_TRACE(protocol);
    EXPECT_TRUE(NewClient("a", {WithProtocol(protocol)}));
  }
}

// A path value must stay within its segment, so slash, question mark, hash and percent are
// escaped: x?#% becomes x%3F%23%25. Characters such as colon, at sign and ampersand are kept. A
// placeholder without a value stays as written, and an ApiURI that is already a whole address
// ignores the base.
TEST(GenerateURL, FillsPlaceholdersAndTheQuery) {
  const struct {
    const char* name;
    std::string template_text;
    std::vector<std::pair<std::string, std::string>> path;
    std::vector<std::pair<std::string, std::string>> query;
    std::string url;
  } cases[] = {
      {"slash stays in its segment",
       "/v1/meetings/{meeting_id}/invitees",
       {{"meeting_id", "a/b"}},
       {},
       "https://h/v1/meetings/a%2Fb/invitees"},
      {"every occurrence",
       "/v1/{id}/{id}",
       {{"id", "x?#%"}},
       {},
       "https://h/v1/x%3F%23%25/x%3F%23%25"},
      {"sub-delimiters kept",
       "/v1/{id}",
       {{"id", "a:b@c=d&e+f$"}},
       {},
       "https://h/v1/a:b@c=d&e+f$"},
      {"unfilled placeholder", "/v1/{other}", {{"id", "1"}}, {}, "https://h/v1/{other}"},
      {"whole address", "https://upload.test/put", {}, {}, "https://upload.test/put"},
      {"keys in order, space as plus",
       "/v1/list",
       {},
       {{"b", "2"}, {"a", "x y&z"}, {"b", "1"}},
       "https://h/v1/list?a=x+y%26z&b=2&b=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request;
    request.ApiURI = c.template_text;
    for (const auto& [name, value] : c.path) request.PathParams.Set(name, value);
    // Add keeps repeated keys where Set would not serve. Keys are sorted in the URL, but values of
    // one key keep the order they were added in, so b=2, a, b=1 comes out as a, b=2, b=1.
    for (const auto& [key, value] : c.query) request.QueryParams.Add(key, value);
    EXPECT_EQ(request.GenerateURL("https://h").value(), c.url);
  }
}

TEST(Exchange, SendsTheSerializedBodyAndHeadersAndGivesAnyStatus) {
  ScriptedTransport transport;
  transport.answers = {platform::http::Response{500, {{"x-trace", "1"}, {"X-Trace", "2"}}, "oops"}};
  auto client = MakeClient(transport);
  Request request;
  request.ApiURI = "/v1/meetings";
  request.Body = platform::json::Object{{"subject", "a<b"}, {"count", 2}};
  HeaderMap extra;
  extra.Set("x-confab-agent", "helper");
  auto response = client->Post(
      context::Context::Background(), &request,
      {WithRequestHeader(extra), WithRequestAuthenticator(std::make_shared<JsonAuthenticator>())});
  ASSERT_TRUE(response) << response.error().Message();
  // An error status is still a successful exchange: the caller gets the response and has to judge
  // the code itself.
  EXPECT_EQ(response->StatusCode, 500);
  EXPECT_EQ(response->RawBody, "oops");
  // Header names that differ only in case are merged under the canonical spelling, with their
  // values in the order received.
  EXPECT_EQ(response->Header.entries().at("X-Trace"), (std::vector<std::string>{"1", "2"}));
  // Compares addresses, not contents: the response carries the client's own serializer for
  // decoding the body later.
  EXPECT_EQ(response->serializer, &serializable::SharedJSONSerializer());

  ASSERT_EQ(transport.requests.size(), 1u);
  const platform::http::Request& sent = transport.requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://api.test:8443/v1/meetings");
  EXPECT_EQ(sent.body, "{\"count\":2,\"subject\":\"a\\u003cb\"}");
  EXPECT_EQ(sent.headers, (std::vector<Header>{{"Content-Type", "application/json; charset=utf-8"},
                                               {"X-Confab-Agent", "helper"}}));
  // The default limit, which applies here because the background context has no deadline.
  EXPECT_EQ(sent.timeout, std::chrono::milliseconds(3000));
}

TEST(Exchange, SendsBytesUnchangedAndNoBodyAtAll) {
  ScriptedTransport transport;
  auto client = MakeClient(transport);
  Request with_bytes;
  with_bytes.ApiURI = "/v1/upload";
  // A string body bypasses the JSON serializer, which would otherwise add quotes and escape the
  // angle brackets.
  with_bytes.Body = std::string("raw <bytes>");
  ASSERT_TRUE(client->Put(context::Context::Background(), &with_bytes));
  Request without_body;
  without_body.ApiURI = "/v1/x";
  ASSERT_TRUE(client->Delete(context::Context::Background(), &without_body));
  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(transport.requests[0].body, "raw <bytes>");
  EXPECT_EQ(transport.requests[1].method, "DELETE");
  EXPECT_EQ(transport.requests[1].body, "");
}

TEST(Exchange, FailuresBeforeSendingSendNothing) {
  ScriptedTransport transport;
  auto client = MakeClient(transport);
  auto no_request = client->Get(context::Context::Background(), nullptr);
  ASSERT_FALSE(no_request);
  EXPECT_EQ(no_request.error().Message(), "http client do request error, 'req' is nil");

  // The access token is set and the OpenId left empty, so the authenticator refuses the request
  // before it reaches the transport.
  auto authenticator = std::make_shared<OAuth2Authenticator>();
  authenticator->AccessToken = "token";
  Request request;
  request.ApiURI = "/v1/x";
  auto no_open_id = client->Get(context::Context::Background(), &request,
                                {WithRequestAuthenticator(authenticator)});
  ASSERT_FALSE(no_open_id);
  EXPECT_EQ(no_open_id.error().Message(), "OAuth2 authenticator OpenId can't be empty");

  auto [cancelled, cancel] = context::Context::Background().WithCancel();
  cancel.Cancel();
  Request plain;
  plain.ApiURI = "/v1/x";
  EXPECT_EQ(client->Get(cancelled, &plain).error().Message(), "operation cancelled");
  // One check covers all three failures above: the null request, the refused authentication and
  // the cancelled context.
  EXPECT_TRUE(transport.requests.empty());
}

TEST(Exchange, AContextDeadlineShortensTheTimeOut) {
  ScriptedTransport transport;
  auto client = MakeClient(transport);
  Request request;
  request.ApiURI = "/v1/x";
  auto [ctx, release] = context::Context::Background().WithTimeout(std::chrono::milliseconds(800));
  ASSERT_TRUE(client->Get(ctx, &request));
  release.Cancel();
  ASSERT_EQ(transport.requests.size(), 1u);
  // The 800 ms left in the context are less than the default 3000 ms, so they become the limit.
  // The lower check leaves 300 ms for a slow machine between making the context and sending.
  EXPECT_LE(transport.requests[0].timeout, std::chrono::milliseconds(800));
  EXPECT_GT(transport.requests[0].timeout, std::chrono::milliseconds(500));

  // A zero timeout has already run out, so the call fails before sending and the count of recorded
  // requests stays at 1.
  auto [ended, unused] = context::Context::Background().WithTimeout(std::chrono::milliseconds(0));
  EXPECT_EQ(client->Get(ended, &request).error().Message(), "deadline exceeded");
  EXPECT_EQ(transport.requests.size(), 1u);
}

TEST(Exchange, TransportFailuresPassThrough) {
  ScriptedTransport transport;
  // The scripted answer is a transport error instead of a response. Its text must reach the caller
  // without a prefix or a rewording.
  transport.answers = {tl::unexpected(platform::http::Error{
      platform::http::ErrorKind::kTimeout, "GET https://api.test:8443/v1/x: timed out"})};
  auto client = MakeClient(transport);
  Request request;
  request.ApiURI = "/v1/x";
  EXPECT_EQ(client->Get(context::Context::Background(), &request).error().Message(),
            "GET https://api.test:8443/v1/x: timed out");
}

TEST(OAuth2Authenticator, SetsItsHeadersInCanonicalForm) {
  OAuth2Authenticator authenticator;
  authenticator.Nonce = 42;
  authenticator.Timestamp = "1700000000";
  authenticator.Action = "meeting.get";
  authenticator.Region = "eu";
  authenticator.AccessToken = "token";
  authenticator.OpenId = "open_1";
  OutgoingRequest request;
  request.header.Set("content-type", "text/plain");
  ASSERT_TRUE(authenticator.AuthHeader(request));
  // Canonical form puts a capital at the start and after each hyphen and lower case elsewhere, so
  // AccessToken is stored as Accesstoken. The Content-Type set beforehand survives, since the
  // authenticator's own value only fills a gap.
  EXPECT_EQ(request.header.entries(), (std::map<std::string, std::vector<std::string>>{
                                          {"Accesstoken", {"token"}},
                                          {"Content-Type", {"text/plain"}},
                                          {"Openid", {"open_1"}},
                                          {"X-Vl-Action", {"meeting.get"}},
                                          {"X-Vl-Nonce", {"42"}},
                                          {"X-Vl-Region", {"eu"}},
                                          {"X-Vl-Timestamp", {"1700000000"}},
                                      }));
}

TEST(Exchange, TheTokenAndIdentityHeadersAreMarkedAsCredentials) {
  ScriptedTransport transport;
  auto client = MakeClient(transport);
  Request request;
  request.ApiURI = "/v1/x";
  auto token = std::make_shared<OAuth2Authenticator>();
  token->AccessToken = "a";
  token->OpenId = "o";
  token->Nonce = 1;
  token->Timestamp = "2";
  HeaderMap extra;
  extra.Set("authorization", "Bearer b");
  extra.Set("Confab-Unique-ID", "o*machine");
  extra.Set("Confab-Cli-Ver", "v1");
  ASSERT_TRUE(client->Get(context::Context::Background(), &request,
                          {WithRequestHeader(extra), WithRequestAuthenticator(token)}));
  std::vector<std::string> credentials;
  for (const Header& header : transport.requests.at(0).headers) {
    // Covers headers from both sources, the authenticator and the caller's extra map. The mark
    // goes by canonical name, so the lower-case authorization is caught, while Confab-Cli-Ver and
    // the nonce headers stay unmarked.
    if (header.credential) credentials.push_back(header.name);
  }
  EXPECT_EQ(credentials, (std::vector<std::string>{"Accesstoken", "Authorization",
                                                   "Confab-Unique-Id", "Openid"}));
}

TEST(OAuth2Authenticator, MakesANonceAndATimestampFromTheClock) {
  OAuth2Authenticator authenticator;
  authenticator.AccessToken = "token";
  authenticator.OpenId = "open_1";
  OutgoingRequest request;
  // Clock readings taken before and after the call enclose the moment at which the values were
  // made, so no fixed time is needed.
  const std::int64_t before_ms = platform::time::UnixMilliseconds(platform::time::SystemNow());
  ASSERT_TRUE(authenticator.AuthHeader(request));
  const std::int64_t after_ms = platform::time::UnixMilliseconds(platform::time::SystemNow());
  const std::string nonce = request.header.Get("X-VL-Nonce");
  ASSERT_GE(nonce.size(), 19u);
  // The nonce counts nanoseconds, and dropping its last six digits leaves milliseconds:
  // 1700000000123456789 becomes 1700000000123.
  const std::int64_t nonce_ms = std::stoll(nonce.substr(0, nonce.size() - 6));
  EXPECT_GE(nonce_ms, before_ms);
  EXPECT_LE(nonce_ms, after_ms);
  const std::int64_t timestamp = std::stoll(request.header.Get("X-VL-Timestamp"));
  // The timestamp is in whole seconds, so the limits are divided down the same way; comparing with
  // unrounded milliseconds would fail within a second.
  EXPECT_GE(timestamp, before_ms / 1000);
  EXPECT_LE(timestamp, after_ms / 1000);
  EXPECT_EQ(request.header.Get("Content-Type"), "application/json; charset=utf-8");
}

TEST(OAuth2Authenticator, AMissingOpenIdFailsAfterTheAccessToken) {
  OAuth2Authenticator authenticator;
  OutgoingRequest request;
  EXPECT_EQ(authenticator.AuthHeader(request).error().Message(),
            "OAuth2 authenticator AccessToken can't be empty");
  authenticator.AccessToken = "token";
  EXPECT_EQ(authenticator.AuthHeader(request).error().Message(),
            "OAuth2 authenticator OpenId can't be empty");
  // A failed call leaves the request partly filled: the headers written before the OpenId check
  // remain. Get finds the token although it is stored under the canonical spelling.
  EXPECT_EQ(request.header.Get("AccessToken"), "token");
  EXPECT_EQ(request.header.Get("Content-Type"), "application/json; charset=utf-8");
}

TEST(JSONSerializer, NamesItself) {
  EXPECT_EQ(serializable::SharedJSONSerializer().Name(), "JSONSerializer");
}

}  // namespace
}  // namespace confab::internal::core::thttp
