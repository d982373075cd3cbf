/*
 * Runs the OCR client against a transport that records each request and returns a canned result,
 * so nothing goes over the network. Each client test builds a recorder, hands its transport to a
 * client through TestClient, makes one call per recorder and then checks the recorded request or
 * the decoded answer. The recorder is the state that client and test share, and it must outlive
 * the client, whose transport points back into it. The last test calls EncodeBase64 directly and
 * needs no client.
 */
#include "inkwell/ocr/client.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace inkwell::ocr {
namespace {

using platform::http::ErrorKind;
using platform::http::Header;
using platform::http::Response;

// Answers every exchange with one canned result and keeps what was sent.
class RecordingTransport {
 public:
  explicit RecordingTransport(tl::expected<Response, platform::http::Error> answer)
      : answer_(std::move(answer)) {}

  // The returned function captures this, so the recorder must neither move nor be destroyed while
  // a client still uses it. It can be called more than once: each call appends a copy of the
  // request and returns a copy of the same answer.
  Transport transport() {
    return [this](const platform::http::Request& request) {
      sent_.push_back(request);
      return answer_;
    };
  }
  const std::vector<platform::http::Request>& sent() const { return sent_; }

 private:
  tl::expected<Response, platform::http::Error> answer_;
  std::vector<platform::http::Request> sent_;
};

Response Answer(int status, std::string body) { return Response{status, {}, std::move(body)}; }

// Returns the first header whose name matches byte for byte, so the case of the letters counts
// here. nullopt keeps a missing header apart from one sent with an empty value.
std::optional<std::string> HeaderOf(const platform::http::Request& request, std::string_view name) {
  for (const Header& header : request.headers) {
    if (header.name == name) return header.value;
  }
  return std::nullopt;
}

// Keeps the sending order and any repeats, so comparing the whole list also catches an extra,
// doubled or misplaced header.
std::vector<std::string> HeaderNames(const platform::http::Request& request) {
  std::vector<std::string> names;
  for (const Header& header : request.headers) names.push_back(header.name);
  return names;
}

GeneralTextRequest GeneralUrl(std::string url) {
  GeneralTextRequest request;
  request.Url = std::move(url);
  return request;
}

SmartDocRequest SmartUrl(std::string url) {
  SmartDocRequest request;
  request.Url = std::move(url);
  return request;
}

// Being a plain function pointer, fill takes only lambdas without captures.
SmartDocRequest SmartWith(void (*fill)(SmartDocRequest&)) {
  SmartDocRequest request = SmartUrl("u");
  fill(request);
  return request;
}

Client TestClient(RecordingTransport& recorder, std::string project = "p1",
                  std::string token = "") {
  Client client = NewClient("ocr.example.test", std::move(project), "AK", "SK", std::move(token));
  client.transport = recorder.transport();
  return client;
}

TEST(ClientRequest, GeneralTextWithOnlyUrlSendsOneMemberSigned) {
  RecordingTransport recorder(Answer(200, R"({"result":{}})"));
  ASSERT_TRUE(TestClient(recorder).GeneralText(GeneralUrl("https://img.example/a.png?x=1&y=<2>")));
  ASSERT_EQ(recorder.sent().size(), 1u);
  const platform::http::Request& sent = recorder.sent()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://ocr.example.test/v2/p1/ocr/general-text");
  EXPECT_EQ(sent.body, R"({"url":"https://img.example/a.png?x=1\u0026y=\u003c2\u003e"})");
  EXPECT_EQ(sent.timeout.count(), 0);
  EXPECT_EQ(HeaderNames(sent), (std::vector<std::string>{"Content-Type", "X-Project-Id",
                                                         "X-Sdk-Date", "Authorization"}));
  EXPECT_EQ(HeaderOf(sent, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(HeaderOf(sent, "X-Project-Id"), "p1");
  // Only the text before the signature value is compared: the signature covers x-sdk-date, which
  // this test does not fix.
  EXPECT_TRUE(HeaderOf(sent, "Authorization")
                  .value_or("")
                  .starts_with("SDK-HMAC-SHA256 Access=AK, "
                               "SignedHeaders=content-type;x-project-id;x-sdk-date, Signature="));
}

TEST(ClientRequest, SecurityTokenIsSentAndSigned) {
  RecordingTransport recorder(Answer(200, "{}"));
  ASSERT_TRUE(TestClient(recorder, "p1", "tok").SmartDoc(SmartUrl("u")));
  const platform::http::Request& sent = recorder.sent()[0];
  EXPECT_EQ(sent.url, "https://ocr.example.test/v2/p1/ocr/smart-document-recognizer");
  EXPECT_EQ(HeaderOf(sent, "X-Security-Token"), "tok");
  EXPECT_NE(HeaderOf(sent, "Authorization")
                .value_or("")
                .find("SignedHeaders=content-type;x-project-id;x-sdk-date;x-security-token,"),
            std::string::npos);
}

// The HTTP layer leaves credential headers behind on a redirect to another origin; every header
// the client sends is signed or is the signature, so each must be marked.
TEST(ClientRequest, EverySentHeaderIsMarkedACredential) {
  for (const std::string token : {"", "tok"}) {
    SCOPED_TRACE("token \"" + token + "\"");
    RecordingTransport recorder(Answer(200, "{}"));
    ASSERT_TRUE(TestClient(recorder, "p1", token).GeneralText(GeneralUrl("u")));
    const platform::http::Request& sent = recorder.sent()[0];
    std::vector<std::string> expected = {"Content-Type", "X-Project-Id", "X-Sdk-Date"};
    if (!token.empty()) expected.push_back("X-Security-Token");
    expected.push_back("Authorization");
    EXPECT_EQ(HeaderNames(sent), expected);
    for (const Header& header : sent.headers) EXPECT_TRUE(header.credential) << header.name;
  }
}

// Connecting and a transfer that stops moving are bounded; the exchange as a whole is not, so a
// slow upload of a large file that keeps moving goes on.
TEST(ClientRequest, ExchangeIsBoundedWhileConnectingAndWhenStalled) {
  RecordingTransport recorder(Answer(200, "{}"));
  ASSERT_TRUE(TestClient(recorder).GeneralText(GeneralUrl("u")));
  const platform::http::Request& sent = recorder.sent()[0];
  EXPECT_EQ(sent.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(sent.stall_timeout, std::chrono::seconds(30));
  EXPECT_EQ(sent.timeout.count(), 0);
}

TEST(ClientRequest, ProjectIdStaysOnePathSegment) {
  RecordingTransport recorder(Answer(200, "{}"));
  ASSERT_TRUE(TestClient(recorder, "a/b?c#d%e f").GeneralText(GeneralUrl("u")));
  const platform::http::Request& sent = recorder.sent()[0];
  // Reserved characters are escaped in the path: / becomes %2F, ? becomes %3F, # becomes %23, %
  // becomes %25 and the space %20. The header carries the id unescaped.
  EXPECT_EQ(sent.url, "https://ocr.example.test/v2/a%2Fb%3Fc%23d%25e%20f/ocr/general-text");
  EXPECT_EQ(HeaderOf(sent, "X-Project-Id"), "a/b?c#d%e f");
}

// The records are filled by position, so moving a member in its struct shifts these values. Some
// rows pin that nothing is checked or added on the way: return_excel goes out without table, a
// kv_map that is not JSON goes out as a plain string, and a page number of -2 is sent as it
// stands.
TEST(ClientRequest, RecordsWriteEveryFieldInOrderAndLeaveOutEmptyOnes) {
  const struct {
    std::string name;
    std::string body;
    bool smart_doc;
    GeneralTextRequest general;
    SmartDocRequest smart;
  } cases[] = {
      {"general empty", "{}", false, {}, {}},
      {"general full",
       R"({"image":"aW1n","url":"u","detect_direction":true,"quick_mode":true,)"
       R"("character_mode":true,"language":"zh","single_orientation_mode":true,)"
       R"("pdf_page_number":3,"return_markdown_result":true})",
       false,
       {"aW1n", "u", true, true, true, "zh", true, 3, true},
       {}},
      {"smart full",
       R"({"data":"aW1n","url":"u","single_orientation_mode":true,"language":"en","kv":true,)"
       R"("table":true,"layout":true,"return_excel":true,"form":true,"formula":true,)"
       R"("image_layout":true,"kv_map":"{\"a\":\"\u003cb\u003e\"}","erase_seal":true,)"
       R"("pdf_page_number":-2,"character_mode":true})",
       true,
       {},
       {"aW1n", "u", true, "en", true, true, true, true, true, true, true, R"({"a":"<b>"})", true,
        -2, true}},
      {"smart excel without table",
       R"({"url":"u","return_excel":true})",
       true,
       {},
       SmartWith([](SmartDocRequest& r) { r.ReturnExcel = true; })},
      {"smart kv map not json",
       R"({"url":"u","kv_map":"not json"})",
       true,
       {},
       SmartWith([](SmartDocRequest& r) { r.KvMap = "not json"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport recorder(Answer(200, "{}"));
    Client client = TestClient(recorder);
    // has_value() brings both branches to bool, so the result types of the two calls need not
    // match.
    ASSERT_TRUE(c.smart_doc ? client.SmartDoc(c.smart).has_value()
                            : client.GeneralText(c.general).has_value());
    EXPECT_EQ(recorder.sent()[0].body, c.body);
  }
}

// An empty message marks the row whose full text is not pinned; there only the prefix is compared.
// A 201 counts as an error just as a 403 does, with the status and the untouched body in the
// message.
TEST(ClientErrors, EachFailureHasItsPrefixAndCause) {
  const struct {
    std::string name;
    std::string endpoint;
    tl::expected<Response, platform::http::Error> answer;
    std::string message;
  } cases[] = {
      {"transport", "ocr.example.test",
       tl::unexpected(platform::http::Error{ErrorKind::kTransport, "connection refused"}),
       "send request: connection refused"},
      {"forbidden", "ocr.example.test",
       Answer(403, R"({"error_code":"APIGW.0301","error_msg":"Incorrect IAM authentication"})"),
       R"(API error (status 403): {"error_code":"APIGW.0301","error_msg":"Incorrect IAM authentication"})"},
      {"created is not ok", "ocr.example.test", Answer(201, "made"),
       "API error (status 201): made"},
      {"not json", "ocr.example.test", Answer(200, "<html>"), ""},
      {"wrong type", "ocr.example.test", Answer(200, R"({"result":{"words_block_count":"7"}})"),
       "unmarshal response: result.words_block_count: expected an integer, found a string"},
      {"bad endpoint", "exa mple", Answer(200, "{}"),
       "create request: invalid character \" \" in host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport recorder(c.answer);
    Client client = TestClient(recorder);
    client.endpoint = c.endpoint;
    const auto response = client.GeneralText(GeneralUrl("u"));
    ASSERT_FALSE(response);
    if (c.message.empty()) {
      EXPECT_TRUE(response.error().message.starts_with("unmarshal response: "))
          << response.error().message;
    } else {
      EXPECT_EQ(response.error().message, c.message);
    }
    // The bad endpoint fails while the request is being built, so the transport is not reached;
    // the other rows show one exchange and no retry.
    EXPECT_EQ(recorder.sent().size(), c.name == "bad endpoint" ? 0u : 1u);
  }
}

// Decodes an answer and encodes it again to see what the records hold. Members without a field,
// here extra and unknown, vanish; the empty char_list is left out; the second block, which came
// without a confidence, gets 0. The output follows the record's own order, so direction comes
// before words_block_count although it arrived after it.
TEST(ClientResponse, GeneralTextKeepsNamedMembersOnly) {
  RecordingTransport recorder(
      Answer(200, R"({"extra":1,"result":{"words_block_count":2,"direction":-1.5,"unknown":[1],)"
                  R"("words_block_list":[{"words":"a<b","confidence":0.99,"char_list":[]},)"
                  R"({"words":"c","char_list":[{"char":"c","char_confidence":1e-7}]}]}})"));
  const auto response = TestClient(recorder).GeneralText(GeneralUrl("u"));
  ASSERT_TRUE(response) << response.error().message;
  const auto text = platform::json::Encode(*response);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"result":{"direction":-1.5,"words_block_count":2,"words_block_list":[)"
            R"({"words":"a\u003cb","confidence":0.99},)"
            R"({"words":"c","confidence":0,"char_list":[{"char":"c","char_confidence":1e-7}]}]}})");
}

// A missing part and a part given as null both leave no trace in the output, so the second result
// stays {}. Lists keep two states apart: words_block_list was absent and is written as null, while
// words_ids arrived as [] and stays []. Missing numbers and strings come out as 0 and "".
TEST(ClientResponse, SmartDocWritesAbsentPartsOutAndAbsentListsAsNull) {
  RecordingTransport recorder(Answer(
      200, R"({"result":[{"ocr_result":{"words_block_count":0},"table_result":null,)"
           R"("layout_result":{"layout_block_list":[{"type":"text","words_ids":[]}]}},{}]})"));
  const auto response = TestClient(recorder).SmartDoc(SmartUrl("u"));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(
      platform::json::Encode(*response).value(),
      R"({"result":[{"ocr_result":{"direction":0,"words_block_count":0,"words_block_list":null},)"
      R"("layout_result":{"layout_block_count":0,"layout_block_list":[{"type":"text",)"
      R"("text":"","words_ids":[],"table_id":0,"form_id":0,"formula_id":0}]}},{}]})");

  RecordingTransport empty(Answer(200, R"({"other":true})"));
  EXPECT_EQ(platform::json::Encode(TestClient(empty).SmartDoc(SmartUrl("u")).value()).value(),
            R"({"result":null})");
}

// The bytes fb ff are the bits 111110 111111 1111, the last group filled with two zero bits to
// 111100. The values 62, 63 and 60 give +, / and 8, and one = pads the text to four characters.
// The + and / are where the URL variant of the alphabet differs.
TEST(EncodeBase64, UsesTheStandardAlphabetWithPadding) {
  EXPECT_EQ(EncodeBase64(""), "");
  EXPECT_EQ(EncodeBase64("\xfb\xff"), "+/8=");
  EXPECT_EQ(EncodeBase64("abcd"), "YWJjZA==");
}

}  // namespace
}  // namespace inkwell::ocr
