// Error values of the meetings client.
//
// Error is any failure: a message that is the whole text, optionally a cause that travels
// along with it (a wrapped error), and marks that callers branch on: "not found" for a missing
// file, a code for the values of the code table, and a detail record of the layer that made
// it. Errors are immutable and shared by reference, so an error keeps its identity through
// copies: Identical tells the very same value from an equal-looking one.
//
// ConfabError is the program's own error: a Code from the table below and a Message. The table
// entries are made once; every other ConfabError is a copy of an entry made by With, which
// keeps the code and replaces the message. No output shows a code; the codes drive the
// program's decisions.
//
// Threading: values are immutable; copy and read them from any thread.
#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/failures.h"

namespace confab::internal::exception {

class Error {
 public:
  static Error New(std::string message);
  // A failure that says a file or other item does not exist.
  static Error NotFound(std::string message);
  // The text is `prefix` followed by the cause's text; the cause travels along.
  static Error Wrap(std::string_view prefix, const Error& cause);
  // The error of a lower layer (a message and an IsNotFound mark), with its mark kept.
  template <class LayerError>
  static Error FromLayer(const LayerError& error) {
    return error.IsNotFound() ? NotFound(error.message) : New(error.message);
  }
  // An error with a record of the layer that made it, found again by FindDetail.
  static Error WithDetail(std::string message, std::any detail,
                          std::optional<Error> cause = std::nullopt);

  const std::string& Message() const;
  // The error this one wraps, if any.
  std::optional<Error> Cause() const;
  // The table code when this error is a ConfabError (an entry or a copy of one).
  std::optional<std::int64_t> Code() const;
  // True when this error or any error it wraps says "not found".
  bool IsNotFound() const;
  // The first detail record of type D along this error and its causes.
  template <class D>
  const D* FindDetail() const;

  friend bool Identical(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  const std::any* DetailOf() const;

  friend class ConfabError;
  std::shared_ptr<const Node> node_;
};

// One argument of Format: a text, an integer or an error (its message).
class FormatArg {
 public:
  FormatArg(const char* text) : text_(text) {}
  FormatArg(std::string_view text) : text_(text) {}
  FormatArg(const std::string& text) : text_(text) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) FormatArg(I number) : text_(std::to_string(number)) {}
  FormatArg(const Error& error) : text_(error.Message()) {}

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Fills `format` with the arguments in order: %v, %s, %d and %w insert an argument's text, %q
// inserts it in double quotes with backslash escapes for quotes, backslashes and unprintable
// bytes, %% is a percent sign. A verb without an argument is written as it stands.
std::string FormatArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatArgs(format, {FormatArg(args)...});
}

// Several failures as one message, in their order, each after the one before and "; ": a step
// that goes on past a failure names everything it left. The platform's rule, which the
// platform's own sweeps follow too.
using platform::text::JoinFailures;

class ConfabError {
 public:
  std::int64_t Code() const { return *error_.Code(); }
  const std::string& Message() const { return error_.Message(); }

  // A copy with this code and the formatted message; this value itself when the message
  // formats to the empty text.
  template <class... Args>
  ConfabError With(std::string_view format, const Args&... args) const {
    return WithMessage(Format(format, args...));
  }

  operator const Error&() const { return error_; }

  friend bool Identical(const ConfabError& a, const ConfabError& b) {
    return Identical(a.error_, b.error_);
  }

 private:
  explicit ConfabError(Error error) : error_(std::move(error)) {}
  static ConfabError Make(std::int64_t code, std::string message);
  ConfabError WithMessage(std::string message) const;

  friend ConfabError NewConfabError(std::int64_t code, std::string message);
  friend std::optional<ConfabError> AsConfabError(const Error& error);
  Error error_;
};

// Makes a table entry; serves only to build the table.
ConfabError NewConfabError(std::int64_t code, std::string message);

// The first ConfabError along `error` and its causes.
std::optional<ConfabError> AsConfabError(const Error& error);

// When both are ConfabError values they match exactly when their codes are equal. Otherwise
// `error` and then each cause inside it is compared with `target` by identity.
bool Is(const Error& error, const Error& target);

// The code table.
inline const ConfabError ErrInvalidArgs = NewConfabError(1000, "invalid args");
inline const ConfabError ErrInitializeFailed = NewConfabError(1001, "initialize failed");
inline const ConfabError ErrGetUserConfig = NewConfabError(
    1002,
    "get user config unknown error, please retry later or use 'confab auth logout' and 'confab "
    "auth login'");
inline const ConfabError ErrParseUserConfig = NewConfabError(
    1003,
    "parse user config error, please use 'confab auth logout' and 'confab auth login', then try "
    "again");
inline const ConfabError ErrUserConfigEmpty =
    NewConfabError(1004, "user config is empty, please use 'confab auth login'");
inline const ConfabError ErrAlreadyLoggedIn =
    NewConfabError(1005, "user has been login, please use 'confab cmd [flags]' to use");
inline const ConfabError ErrIdentityExpired =
    NewConfabError(1006, "user identity expired, please use 'confab auth login'");
inline const ConfabError ErrLogoutFailed =
    NewConfabError(1007, "logout failed, please retry later");
inline const ConfabError ErrNetwork = NewConfabError(2000, "network error, please retry later");
inline const ConfabError ErrInvalidRestAPIMethod = NewConfabError(2001, "invalid rest api method");
inline const ConfabError ErrInvalidNormalAPIMethod =
    NewConfabError(2002, "invalid normal api method");
inline const ConfabError ErrResponseDecode = NewConfabError(2003, "response decode error");
inline const ConfabError ErrTokenExpired = NewConfabError(
    2004, "your token has been expired, please use 'confab auth login', and try again");
inline const ConfabError ErrRefreshTokenFailed =
    NewConfabError(2005, "refresh token failed, please use 'confab auth login', and try again");
inline const ConfabError ErrUploadFailed = NewConfabError(2007, "upload to vos failed");
inline const ConfabError ErrNotRetryRequest = NewConfabError(2008, "not retry request error");
inline const ConfabError ErrGetAuthCode =
    NewConfabError(3000, "get auth_code failed, please try later");
inline const ConfabError ErrAuthorizationTimeout =
    NewConfabError(3001, "authorization timeout, please try 'confab auth login' again");
inline const ConfabError ErrAuthorizationFailed =
    NewConfabError(3002, "authorization failed, please try 'confab auth login' again");

// The code the crash report sends; not a table row.
inline constexpr std::int64_t kCrashReportCode = 9000;

template <class D>
const D* Error::FindDetail() const {
  for (std::optional<Error> at = *this; at; at = at->Cause()) {
    if (const D* detail = std::any_cast<D>(at->DetailOf())) return detail;
  }
  return nullptr;
}

}  // namespace confab::internal::exception
