// The context every operation of the program is given: the trace id of this run, which the
// logger writes beside each line, values that callers put in for the layers below them, and a
// cancellation that waits honour.
//
// A Context is a cheap handle; copies share their cancellation. Contexts made from a
// cancellable one by WithCancel are cancelled with it; cancelling them leaves the parent alone.
// Waits only end early on cancellation: a running operation decides itself whether to look.
//
// A context may also end by itself at a deadline, which contexts made from it keep.
//
// Threading: Cancel, Err and Sleep may be called from any thread at once.
#pragma once

#include <any>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "confab/internal/exception/exception.h"

namespace confab::internal::context {

class Canceller;

class Context {
 public:
  // The root context: no trace id, never cancelled.
  static Context Background() { return Context(); }

  // This context with `trace_id` in place of its trace id.
  Context WithTraceId(std::string trace_id) const;
  // This context with `value` under `key`. A package keeps its keys private by using the address
  // of an object of its own as the key.
  Context WithValue(const void* key, std::any value) const;
  // The value under `key` in this context or the ones it was made from, when it is a T; nullptr
  // otherwise.
  template <class T>
  const T* Value(const void* key) const {
    for (const ValueNode* at = values_.get(); at != nullptr; at = at->parent.get()) {
      if (at->key == key) return std::any_cast<T>(&at->value);
    }
    return nullptr;
  }
  // A context with this one's values and a cancellation of its own, and the means to cancel it.
  std::pair<Context, Canceller> WithCancel() const;
  // WithCancel, and the context also ends `timeout` from now (or at this one's end, when that
  // comes first).
  std::pair<Context, Canceller> WithTimeout(std::chrono::nanoseconds timeout) const;

  // When the context ends by itself, if it does.
  std::optional<std::chrono::steady_clock::time_point> Deadline() const { return deadline_; }

  const std::string& TraceId() const { return *trace_id_; }
  // The cancellation error once the context is cancelled, the deadline error once its deadline
  // has passed, else nothing.
  std::optional<exception::Error> Err() const;
  // Waits for `wait`, or less when the context ends meanwhile; gives the context's error in
  // that case.
  std::optional<exception::Error> Sleep(std::chrono::nanoseconds wait) const;

  struct CancelState;

 private:
  struct ValueNode {
    const void* key;
    std::any value;
    std::shared_ptr<const ValueNode> parent;
  };

  Context();

  friend class Canceller;
  std::shared_ptr<const std::string> trace_id_;
  std::shared_ptr<const ValueNode> values_;
  std::shared_ptr<CancelState> cancel_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

class Canceller {
 public:
  // Cancels the context and those made from it; later calls do nothing.
  void Cancel() const;

 private:
  explicit Canceller(std::shared_ptr<Context::CancelState> state) : state_(std::move(state)) {}

  friend class Context;
  std::shared_ptr<Context::CancelState> state_;
};

// The texts of the cancellation and the deadline errors.
inline constexpr const char* kCancelledMessage = "operation cancelled";
inline constexpr const char* kDeadlineMessage = "deadline exceeded";

}  // namespace confab::internal::context
