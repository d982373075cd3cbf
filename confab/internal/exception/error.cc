/*
 * Keeps each error as an immutable node that points to its cause, so copying an Error shares the
 * node and identity is pointer equality. Searches start at the outermost node and stop at the
 * first match. Codes enter only through ConfabError::Make, while wrapping adds a node without one.
 */
#include "confab/internal/exception/exception.h"

namespace confab::internal::exception {

struct Error::Node {
  std::string message;
  std::optional<std::int64_t> code;
  bool not_found = false;
  // Null at the innermost error. A node is const and made after its cause, so the chain has no
  // cycle and every walk ends.
  std::shared_ptr<const Node> cause;
  std::any detail;
};

Error Error::New(std::string message) {
  return Error(std::make_shared<const Node>(Node{std::move(message), {}, false, {}, {}}));
}

Error Error::NotFound(std::string message) {
  return Error(std::make_shared<const Node>(Node{std::move(message), {}, true, {}, {}}));
}

// Wrap("open: ", e) with e saying "gone" reads "open: gone"; the prefix brings its own separator.
// Code() on the result is empty, and AsConfabError finds the cause's code.
Error Error::Wrap(std::string_view prefix, const Error& cause) {
  return Error(std::make_shared<const Node>(
      Node{std::string(prefix) + cause.Message(), {}, false, cause.node_, {}}));
}

Error Error::WithDetail(std::string message, std::any detail, std::optional<Error> cause) {
  std::shared_ptr<const Node> cause_node = cause ? cause->node_ : nullptr;
  return Error(std::make_shared<const Node>(
      Node{std::move(message), {}, false, std::move(cause_node), std::move(detail)}));
}

const std::string& Error::Message() const { return node_->message; }

std::optional<Error> Error::Cause() const {
  if (!node_->cause) return std::nullopt;
  return Error(node_->cause);
}

std::optional<std::int64_t> Error::Code() const { return node_->code; }

bool Error::IsNotFound() const {
  for (const Node* at = node_.get(); at != nullptr; at = at->cause.get()) {
    if (at->not_found) return true;
  }
  return false;
}

// Never null: without a detail it points to an empty std::any, on which FindDetail's any_cast
// gives null.
const std::any* Error::DetailOf() const { return &node_->detail; }

ConfabError ConfabError::Make(std::int64_t code, std::string message) {
  return ConfabError(Error(
      std::make_shared<const Error::Node>(Error::Node{std::move(message), code, false, {}, {}})));
}

ConfabError NewConfabError(std::int64_t code, std::string message) {
  return ConfabError::Make(code, std::move(message));
}

ConfabError ConfabError::WithMessage(std::string message) const {
  if (message.empty()) return *this;
  return NewConfabError(Code(), std::move(message));
}

std::optional<ConfabError> AsConfabError(const Error& error) {
  for (std::optional<Error> at = error; at; at = at->Cause()) {
    // ConfabError::Code() dereferences the code unchecked, so only a node that has one may be
    // converted.
    if (at->Code()) return ConfabError(*at);
  }
  return std::nullopt;
}

bool Is(const Error& error, const Error& target) {
  // A reworded copy of code 1006 matches its table entry here, though their nodes differ.
  if (error.Code() && target.Code()) return *error.Code() == *target.Code();
  for (std::optional<Error> at = error; at; at = at->Cause()) {
    if (Identical(*at, target)) return true;
  }
  return false;
}

}  // namespace confab::internal::exception
