/*
 * Checks how command results and messages are printed. FormatPrint wraps the data in one JSON
 * envelope with trace id and message, shaped by the root's format and compact flags and by options
 * that filter, convert or add hints. Tests set flags on the root, print through its command get
 * into a string stream and compare the exact text, so key order and spacing count. PrintInfof and
 * PrintErrorf are checked on the same streams and, with no command, on standard output.
 */
#include "confab/internal/output/output.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace confab::internal::output {
namespace {

// A root "confab" with the persistent flags "format" and "compact", and its command "get",
// printing into strings.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.persistent_flags().AddText(&format_, "format", "json", "output format");
    root_.persistent_flags().AddSwitch(&compact_, "compact", false, "compact output");
    get_ = &root_.AddCommand(std::make_unique<platform::cli::Command>("get"));
    root_.set_out(out_);
    root_.set_err(err_);
  }
  void SetRootFlag(const std::string& name, const std::string& value) {
    ASSERT_TRUE(root_.persistent_flags().Lookup(name)->Set(value));
  }
  std::string Print(const std::string& data, const std::vector<Option>& options = {},
                    const std::string& trace_id = "t-1", const std::string& message = "success") {
    // Empties the stream, so the result holds this call's output alone and a test can print
    // several times.
    out_.str("");
    FormatPrint(*get_, trace_id, message, data, options);
    return out_.str();
  }

  platform::cli::Command root_{"confab"};
  platform::cli::Command* get_ = nullptr;
  std::string format_;
  bool compact_ = false;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(OutputTest, PrintsOneEnvelopeWithTheDataDecoded) {
  // An object or null goes in decoded; an array, text that is not JSON, or an object with foreign
  // bytes around it goes in as a string. 12345678901234567890 is above the signed 64-bit range but
  // fits the unsigned one, and a double would round it. The nul byte case states its length, 7 + 1
  // + 7 = 15, as the string would otherwise end at the nul.
  const struct {
    const char* name;
    std::string data;
    std::string line;
  } cases[] = {
      {"object, keys sorted", R"({"b":1,"a":2})",
       R"({"trace_id":"t-1","message":"success","data":{"a":2,"b":1}})"},
      {"array as text", "[1,2]", R"({"trace_id":"t-1","message":"success","data":"[1,2]"})"},
      {"not JSON", "oops %d", R"({"trace_id":"t-1","message":"success","data":"oops %d"})"},
      {"empty", "", R"({"trace_id":"t-1","message":"success","data":""})"},
      {"null", "null", R"({"trace_id":"t-1","message":"success","data":null})"},
      {"html characters", R"({"a":"<b>&"})",
       R"({"trace_id":"t-1","message":"success","data":{"a":"<b>&"}})"},
      {"numbers through doubles, 64-bit integers exactly",
       R"({"n":12345678901234567890,"f":1.50,"e":1e21})",
       R"({"trace_id":"t-1","message":"success","data":{"e":1e+21,"f":1.5,"n":12345678901234567890}})"},
      {"nul byte between two objects as text", std::string("{\"a\":1}\0{\"b\":2}", 15),
       R"({"trace_id":"t-1","message":"success","data":"{\"a\":1}\u0000{\"b\":2}"})"},
      {"byte-order mark before an object as text", "\xEF\xBB\xBF{\"a\":1}",
       "{\"trace_id\":\"t-1\",\"message\":\"success\",\"data\":\"\xEF\xBB\xBF{\\\"a\\\":1}\"}"},
      {"object followed by white space", "{\"a\":1} \r\n",
       R"({"trace_id":"t-1","message":"success","data":{"a":1}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Print(c.data), c.line + "\n");
  }
  // An empty trace id or message leaves its key out, which the data option tests use to compare
  // the data alone.
  EXPECT_EQ(Print("{}", {}, "", ""), "{\"data\":{}}\n");
}

TEST_F(OutputTest, PrettyFormatIndentsByTwoSpaces) {
  SetRootFlag("format", "json-pretty");
  EXPECT_EQ(
      Print(R"({"a":[1]})",
            {WithHints([](const std::string&) { return std::vector<std::string>{"try --x"}; })}),
      "{\n  \"trace_id\": \"t-1\",\n  \"message\": \"success\",\n  \"data\": {\n    \"a\": "
      "[\n      1\n    ]\n  },\n  \"hints\": [\n    \"try --x\"\n  ]\n}\n");
  // An unknown format prints like json, on one line, while GetFormat still returns the value as it
  // was set.
  SetRootFlag("format", "yaml");
  EXPECT_EQ(Print("{}"), R"({"trace_id":"t-1","message":"success","data":{}})"
                         "\n");
  EXPECT_EQ(GetFormat(*get_), "yaml");
}

TEST_F(OutputTest, CompactKeepsTheListedFieldsAndDropsTraceAndMessage) {
  const std::string data = R"({"a":1,"b":{"c":2,"d":3}})";
  EXPECT_EQ(Print(data, {WithCompact({"c"})}),
            R"({"trace_id":"t-1","message":"success","data":{"a":1,"b":{"c":2,"d":3}}})"
            "\n")
      << "without the root switch nothing changes";
  SetRootFlag("compact", "true");
  // c is matched below the top level: its parent b is kept to hold it, while a and d go.
  EXPECT_EQ(Print(data, {WithCompact({"c"})}), R"({"data":{"b":{"c":2}}})"
                                               "\n");
  // An empty list filters nothing, but the switch still drops trace id and message; hints remain.
  EXPECT_EQ(Print(data, {WithCompact({}), WithHints([](const std::string&) {
                           return std::vector<std::string>{"h"};
                         })}),
            R"({"data":{"a":1,"b":{"c":2,"d":3}},"hints":["h"]})"
            "\n");
}

TEST_F(OutputTest, DataOptionsShapeTheResult) {
  // A total_count of 0 at the top takes the nested one of 5 with it. A single contact is cut to
  // its open_id and loses total; two are left whole. The filter field lists the keys to remove,
  // split at commas, with white space trimmed and the empty last entry ignored; it is removed
  // itself, and the listed keys go from nested objects too.
  const struct {
    const char* name;
    std::string data;
    Option option;
    std::string want;
  } cases[] = {
      {"zero total count", R"({"total_count":0,"x":{"total_count":5}})", WithTotalCountLogic(),
       R"({"x":{}})"},
      {"non-zero total count", R"({"total_count":3})", WithTotalCountLogic(),
       R"({"total_count":3})"},
      {"one contact", R"({"users":[{"open_id":"o1","name":"n"}],"total":1})",
       WithContactSearchLogic(), R"({"users":[{"open_id":"o1"}]})"},
      {"two contacts", R"({"users":[{"open_id":"o1"},{"open_id":"o2","name":"n"}]})",
       WithContactSearchLogic(), R"({"users":[{"open_id":"o1"},{"name":"n","open_id":"o2"}]})"},
      {"filter field names",
       R"({"filter_field":"user_name, ip,","a":{"ip":1,"user_name":2,"k":3}})",
       WithMetaFieldFilter("filter_field"), R"({"a":{"k":3}})"},
      {"filter field names trimmed of unicode white space",
       R"({"filter_field":"join_time,\u3000user_name\u00a0","join_time":1,"user_name":2,"k":3})",
       WithMetaFieldFilter("filter_field"), R"({"k":3})"},
      {"absent meta field", R"({"a":1})", WithMetaFieldFilter("meta"), R"({"a":1})"},
      {"convert", R"({"s":1})",
       WithConvert(
           {{"s", [](const platform::json::Value&) { return platform::json::Value("one"); }}}),
       R"({"s":"one"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Print(c.data, {c.option}, "", ""), R"({"data":)" + c.want + "}\n");
  }
}

TEST_F(OutputTest, LinesGoToTheCommandsStreamsOrToStandardOutput) {
  PrintInfof(get_, "signed in as %s", "open_1");
  PrintErrorf(get_, "code %d: %v", 3, "bad");
  EXPECT_EQ(out_.str(), "signed in as open_1\n");
  EXPECT_EQ(err_.str(), "Error: code 3: bad\n");
  ::testing::internal::CaptureStdout();
  // Without a command both kinds of line go to standard output, the error too.
  PrintErrorf(nullptr, "failed to initialize Confab: %v", "x");
  PrintInfof(nullptr, "plain");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: failed to initialize Confab: x\nplain\n");
}

}  // namespace
}  // namespace confab::internal::output
