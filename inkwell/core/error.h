// The error value of inkwell: one message text. Each layer that passes an error on puts its own
// lower-case context and ": " in front, so the final text reads from the outermost step down to
// the first cause ("send request: connection refused").
//
// Threading: plain values, safe to copy and move between threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace inkwell::core {

struct Error {
  std::string message;
  bool quotes_answer = false;
};

// The cause with `context` and ": " in front of its message.
inline Error Wrap(std::string_view context, const Error& cause) {
  std::string text;
  text.reserve(context.size() + 2 + cause.message.size());
  text.append(context).append(": ").append(cause.message);
  return Error{std::move(text), cause.quotes_answer};
}

}  // namespace inkwell::core
