/*
 * Checks two helpers of the troubleshooting command: turning an encoded upload address into the
 * form that is sent, and reading local times from log lines. Address cases run through decoding
 * and then wire encoding, with the expected refusal standing in the column of the step that fails.
 * The time tests fix the process's time zone first, as the same text means another instant in
 * another zone.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "confab/cmd/tshoot/line_time.h"
#include "confab/cmd/tshoot/upload_address.h"

namespace confab::cmd::tshoot {
namespace {

struct AddressCase {
  const char* name;
  std::string given;
  // The decoded and wire forms, or the refusal of the step that fails.
  std::string decoded;
  // Empty when decoding already fails, since this step is then not reached.
  std::string wire;
};

// Decoding runs once over the whole text, then the wire form escapes what a URL cannot carry: a+b
// becomes "a b" and then a%20b. Escapes left after decoding are kept, so x%252B1 becomes x%2B1 and
// stays so. A malformed escape left in the path is refused, but one in the query passes.
TEST(UploadAddressTest, DecodesThenBuildsTheWireForm) {
  const AddressCase cases[] = {
      {"Plain", "https://h/up/obj", "https://h/up/obj", "https://h/up/obj"},
      {"PlusIsASpace", "https://h/a+b", "https://h/a b", "https://h/a%20b"},
      {"EscapedSlash", "https://h/a%2Fb", "https://h/a/b", "https://h/a/b"},
      {"QueryEncodedTwice", "https://h/o%3Fs%3Dx%252B1", "https://h/o?s=x%2B1",
       "https://h/o?s=x%2B1"},
      {"RawMarksAndUtf8", "https://h/%22%C3%A9%7B", "https://h/\"\xC3\xA9{",
       "https://h/%22%C3%A9%7B"},
      {"IPv6WithPort", "https://[::1]:8443/x", "https://[::1]:8443/x", "https://[::1]:8443/x"},
      {"BadEscapeInQueryIsLeft", "https://h/x%3Fa%3D%25zz", "https://h/x?a=%zz",
       "https://h/x?a=%zz"},
      {"EmptyIsLeftToTheTransport", "", "", ""},
      {"OtherSchemeIsLeftToTheTransport", "ftp://h/x", "ftp://h/x", "ftp://h/x"},
      {"BadEscape", "https://h/%zz", "invalid URL escape \"%zz\"", ""},
      {"ShortEscapeAtTheEnd", "https://h/%4", "invalid URL escape \"%4\"", ""},
      {"DecodedBadEscape", "https://h/%25zz", "https://h/%zz", "invalid URL escape \"%zz\""},
      {"ControlCharacter", "https://h/a%0Ab", "https://h/a\nb", "invalid control character in URL"},
      {"NoScheme", "%3A//h/x", "://h/x", "missing protocol scheme"},
      {"PortNotANumber", "https://h:x1/p", "https://h:x1/p", "invalid port \":x1\" after host"},
      {"UnclosedBracket", "https://[::1/p", "https://[::1/p", "missing ']' in host"},
      {"JunkAfterBracket", "https://[::1]x/p", "https://[::1]x/p", "invalid port \"x\" after host"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = DecodeQueryComponent(c.given);
    if (!decoded) {
      EXPECT_EQ(decoded.error(), c.decoded);
      EXPECT_EQ(c.wire, "");
      continue;
    }
    EXPECT_EQ(*decoded, c.decoded);
    auto wire = WireAddress(*decoded);
    EXPECT_EQ(wire ? *wire : wire.error(), c.wire);
  }
}

TEST(UploadAddressTest, OnlyHttpsIsSentTo) {
  const struct {
    const char* address;
    bool accepted;
  } cases[] = {
      {"https://h/x", true}, {"HTTPS://h/x", true}, {"", true},
      {"http://h/x", false}, {"ftp://h/x", false},  {"h/x", false},
      {"https:/h/x", false}, {"httpsx://h", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // The scheme is compared without regard to case and needs both slashes. The empty address is
    // accepted here.
    auto checked = RequireHttps(c.address);
    EXPECT_EQ(checked.has_value(), c.accepted);
    if (!checked) {
      EXPECT_EQ(checked.error(), "the upload address must use https");
    }
  }
}

class LineTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    saved_ = zone ? std::optional<std::string>(zone) : std::nullopt;
    // POSIX zone text counts hours west of Greenwich as positive, so CST-8 means UTC+8, without
    // daylight saving.
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(LineTimeTest, ReadsOnlyExactLocalTimes) {
  // 2026-03-12 14:00:05 at UTC+8.
  constexpr std::int64_t kAt = 1773295205;
  // Impossible dates must be refused, not rolled over: 29 February passes for 2024 but not for
  // 2026. Text may follow the three-digit fraction, but the time must open the line.
  const std::pair<const char*, std::optional<std::int64_t>> lines[] = {
      {"2026-03-12 14:00:05.123 [t] [INFO] a.cc:1 m", kAt * 1000 + 123},
      {"2026-03-12 14:00:05.000", kAt * 1000},
      {"2024-02-29 00:00:00.000", 1709136000000},
      {"2026-03-12 14:00:05.12", std::nullopt},
      {"2026-03-12T14:00:05.123", std::nullopt},
      {"2026-02-29 00:00:00.000", std::nullopt},
      {"2026-13-01 00:00:00.000", std::nullopt},
      {"2026-03-12 24:00:00.000", std::nullopt},
      {"2026-03-12 14:60:00.000", std::nullopt},
      {"2026-03-12 14:00:60.000", std::nullopt},
      {"2026-03-12 14:00:05,123", std::nullopt},
      {"+026-03-12 14:00:05.123", std::nullopt},
      {"continuation line without a time", std::nullopt},
  };
  for (const auto& [line, expected] : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(LineTimeMillis(line), expected);
  }
  // Going back 14 hours and 5 seconds from 14:00:05 gives local midnight. This result is in
  // seconds, unlike the milliseconds above, and the text must be exactly a date with nothing after
  // it.
  EXPECT_EQ(LocalDayStart("2026-03-12"), kAt - 14 * 3600 - 5);
  EXPECT_EQ(LocalDayStart("2026-03-12.1"), std::nullopt);
  EXPECT_EQ(LocalDayStart("2026-3-12"), std::nullopt);
  EXPECT_EQ(LocalDayStart("garbage-xx"), std::nullopt);
}

}  // namespace
}  // namespace confab::cmd::tshoot
