/*
 * Checks the errors the commands end with: fixed entries that pair a code with a text, plain
 * errors, and wrappers built around either. Identical asks for the very same value, Is also
 * accepts an unwrapped entry and its copies by equal code, and AsConfabError finds an entry or a
 * copy of one inside a wrapper. With fills a new text through the same verbs that the Format test
 * goes through one by one.
 */
#include "confab/internal/exception/exception.h"

#include <string>

#include <gtest/gtest.h>

namespace confab::internal::exception {
namespace {

// Codes and texts are written out again here, so an edit to either in the table of errors must be
// repeated in this test. The codes need not be consecutive: 2005 is followed by 2007.
TEST(CodeTable, EveryEntryHasItsCodeAndText) {
  const struct {
    const ConfabError& entry;
    std::int64_t code;
    const char* message;
  } table[] = {
      {ErrInvalidArgs, 1000, "invalid args"},
      {ErrInitializeFailed, 1001, "initialize failed"},
      {ErrGetUserConfig, 1002,
       "get user config unknown error, please retry later or use 'confab auth logout' and "
       "'confab auth login'"},
      {ErrParseUserConfig, 1003,
       "parse user config error, please use 'confab auth logout' and 'confab auth login', then "
       "try again"},
      {ErrUserConfigEmpty, 1004, "user config is empty, please use 'confab auth login'"},
      {ErrAlreadyLoggedIn, 1005, "user has been login, please use 'confab cmd [flags]' to use"},
      {ErrIdentityExpired, 1006, "user identity expired, please use 'confab auth login'"},
      {ErrLogoutFailed, 1007, "logout failed, please retry later"},
      {ErrNetwork, 2000, "network error, please retry later"},
      {ErrInvalidRestAPIMethod, 2001, "invalid rest api method"},
      {ErrInvalidNormalAPIMethod, 2002, "invalid normal api method"},
      {ErrResponseDecode, 2003, "response decode error"},
      {ErrTokenExpired, 2004,
       "your token has been expired, please use 'confab auth login', and try again"},
      {ErrRefreshTokenFailed, 2005,
       "refresh token failed, please use 'confab auth login', and try again"},
      {ErrUploadFailed, 2007, "upload to vos failed"},
      {ErrNotRetryRequest, 2008, "not retry request error"},
      {ErrGetAuthCode, 3000, "get auth_code failed, please try later"},
      {ErrAuthorizationTimeout, 3001,
       "authorization timeout, please try 'confab auth login' again"},
      {ErrAuthorizationFailed, 3002, "authorization failed, please try 'confab auth login' again"},
  };
  for (const auto& row : table) {
    // The checks below do not stop the loop, so the code is traced to tell which row failed.
    SCOPED_TRACE(row.code);
    EXPECT_EQ(row.entry.Code(), row.code);
    EXPECT_EQ(row.entry.Message(), row.message);
  }
}

TEST(With, ReplacesTheMessageAndKeepsTheCode) {
  // "%v" takes an Error and prints its message, so "unexpected end" lands after the colon.
  ConfabError copy =
      ErrGetUserConfig.With("failed to parse user config: %v", Error::New("unexpected end"));
  EXPECT_EQ(copy.Code(), 1002);
  EXPECT_EQ(copy.Message(), "failed to parse user config: unexpected end");
  // The copy is a value of its own, yet Is still matches it to the entry because both carry 1002.
  // ErrParseUserConfig has 1003 and does not match.
  EXPECT_FALSE(Identical(copy, ErrGetUserConfig));
  EXPECT_TRUE(Is(copy, ErrGetUserConfig));
  EXPECT_FALSE(Is(copy, ErrParseUserConfig));
  // Two copies with different texts match as well, since the text plays no part.
  EXPECT_TRUE(Is(copy, ErrGetUserConfig.With("another %s", "copy")));
}

// Emptiness is judged on the formatted text: "%s" filled with "" leaves nothing, so no copy with a
// blank message is made.
TEST(With, AnEmptyTextGivesTheEntryItself) {
  EXPECT_TRUE(Identical(ErrNetwork.With(""), ErrNetwork));
  EXPECT_TRUE(Identical(ErrNetwork.With("%s", ""), ErrNetwork));
}

// Codes count while both sides are unwrapped. Behind a wrapper the match is by identity:
// wrapped_entry leads to ErrNetwork itself, while wrapped_copy leads to a copy that has the same
// code 2000 but is another value.
TEST(Is, OtherwiseMatchesByIdentityAlongTheChain) {
  const Error plain = Error::New("disk full");
  const Error wrapped_entry = Error::Wrap("save: ", ErrNetwork);
  const Error wrapped_copy = Error::Wrap("save: ", ErrNetwork.With("timeout"));
  const struct {
    const char* name;
    Error error;
    Error target;
    bool matches;
  } cases[] = {
      {"plain against itself", plain, plain, true},
      {"plain against an equal text", plain, Error::New("disk full"), false},
      {"entry against a plain target", ErrNetwork, plain, false},
      {"wrapper around the entry", wrapped_entry, ErrNetwork, true},
      {"wrapper around a copy, against the entry", wrapped_copy, ErrNetwork, false},
      {"wrapper around a copy, against another copy", wrapped_copy, ErrNetwork.With("x"), false},
      {"wrapper around a plain cause", Error::Wrap("a: ", plain), plain, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Is(c.error, c.target), c.matches);
  }
}

// A wrapper puts its prefix before the cause's message and answers for the cause: the not-found
// mark, the entry and the detail are all reached through it.
TEST(Error, WrappingKeepsTheCauseAndItsMarks) {
  const Error missing = Error::NotFound("open /x: No such file or directory");
  const Error wrapped = Error::Wrap("failed to open lock file: ", missing);
  EXPECT_EQ(wrapped.Message(), "failed to open lock file: open /x: No such file or directory");
  EXPECT_TRUE(wrapped.IsNotFound());
  EXPECT_FALSE(Error::New("other").IsNotFound());
  ASSERT_TRUE(wrapped.Cause());
  EXPECT_TRUE(Identical(*wrapped.Cause(), missing));
  // The chain holds plain errors alone, so there is no entry to give.
  EXPECT_FALSE(AsConfabError(wrapped));

  const Error around_copy = Error::Wrap("retry: ", ErrNetwork.With("timeout"));
  ASSERT_TRUE(AsConfabError(around_copy));
  // What comes back is the copy from the chain with its own text, not the text of ErrNetwork.
  EXPECT_EQ(AsConfabError(around_copy)->Message(), "timeout");

  // A detail is looked up by its type, so a struct local to the test is enough.
  struct Attempts {
    int count;
  };
  const Error detailed = Error::WithDetail("gave up", Attempts{4}, missing);
  // This one must stop the test on failure, because the next line reads through the pointer.
  ASSERT_NE(Error::Wrap("x: ", detailed).FindDetail<Attempts>(), nullptr);
  EXPECT_EQ(Error::Wrap("x: ", detailed).FindDetail<Attempts>()->count, 4);
  // The search runs from an error towards its cause. The detail sits on the outer error, so it is
  // not seen from the cause.
  EXPECT_EQ(missing.FindDetail<Attempts>(), nullptr);
}

TEST(Format, FillsVerbsInOrder) {
  // Some literals below are split in two because a hex escape takes in every hex digit that
  // follows: "\xff" and "a" joined would be read as the single escape \xffa.
  const struct {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"text and error", Format("file lock timeout (%v): %s", "5s", "/a/token.lock"),
       "file lock timeout (5s): /a/token.lock"},
      {"integers", Format("length %d, minimum %d bytes", 27, 28), "length 27, minimum 28 bytes"},
      {"negative integer", Format("%d", -5), "-5"},
      {"wrapped error", Format("load: %w", Error::New("bad")), "load: bad"},
      {"percent", Format("100%% done"), "100% done"},
      {"missing argument", Format("a %v b"), "a %v b"},
      {"unknown verb", Format("%x", "ab"), "%x"},
      {"quoted plain", Format("%q", "a.b"), "\"a.b\""},
      {"quoted escapes", Format("%q", "a\"b\\c\n\x01\x7f"), "\"a\\\"b\\\\c\\n\\x01\\x7f\""},
      {"quoted utf-8 kept", Format("%q", "caf\xc3\xa9"), "\"caf\xc3\xa9\""},
      {"quoted invalid byte",
       Format("%q",
              "\xff"
              "a"),
       "\"\\xffa\""},
      {"quoted format character",
       Format("%q",
              "\xe2\x80\x8b"
              "13800138000"),
       "\"\\u200b13800138000\""},
      {"quoted spaces other than the blank",
       Format("%q",
              "\xc2\xa0"
              "add\xe3\x80\x80"),
       "\"\\u00a0add\\u3000\""},
      {"quoted cjk kept", Format("%q", "\xe4\xbc\x9a\xe8\xae\xae"), "\"\xe4\xbc\x9a\xe8\xae\xae\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace confab::internal::exception
