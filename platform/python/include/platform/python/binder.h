// Binding of fast-call arguments (positional vector plus keyword names) to a method's text
// signature, and conversion of typed parameters, with the interpreter's TypeError texts.
//
// A Signature is read at compile time from the parameter list of the method's text signature,
// for example "name, key=None, *values": a parameter with "=" has a default (its value is the
// method body's concern), and a trailing "*name" collects the remaining positional arguments.
// Every parameter may be given by position or keyword; none is positional- or keyword-only.
//
// Threading: binding and conversion need the interpreter lock.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/python/error.h"

namespace platform::python {

inline constexpr std::size_t kMaxParameters = 12;

struct Signature {
  std::string_view owner;   // class name, "Halyard"
  std::string_view method;  // method name, "get"
  std::string_view text;    // the parameter list as written in the text signature
  std::array<std::string_view, kMaxParameters> names{};
  std::size_t count = 0;     // named parameters (the variadic one not included)
  std::size_t required = 0;  // leading named parameters without a default
  bool variadic = false;

  // The method's full name used in every binding text: "Halyard.get()".
  std::string full_name() const;
};

consteval Signature make_signature(std::string_view owner, std::string_view method,
                                   std::string_view text) {
  Signature signature{owner, method, text};
  bool seen_default = false;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = text.find(',', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(position, end - position);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    position = end + 1;
    if (item.empty()) throw "empty parameter";
    if (signature.variadic) throw "the variadic parameter must come last";
    if (item.front() == '*') {
      signature.variadic = true;
      continue;
    }
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      if (seen_default) throw "a required parameter follows one with a default";
      ++signature.required;
    } else {
      seen_default = true;
      item = item.substr(0, equals);
    }
    if (signature.count == kMaxParameters) throw "too many parameters";
    signature.names[signature.count++] = item;
  }
  return signature;
}

// The arguments of one call, borrowed from the caller's vector for the length of the call.
class BoundArguments {
 public:
  // The argument of named parameter i, or nullptr when it was not given.
  PyObject* given(std::size_t i) const { return values_[i]; }
  // As given(), with None counted as not given.
  PyObject* present(std::size_t i) const { return values_[i] == Py_None ? nullptr : values_[i]; }
  // The positional arguments collected by the variadic parameter.
  std::span<PyObject* const> rest() const { return rest_; }

 private:
  friend Result<void> bind(const Signature&, PyObject* const*, Py_ssize_t, PyObject*,
                           BoundArguments&);
  friend Result<void> bind_general(const Signature&, PyObject* const*, Py_ssize_t, PyObject*,
                                   BoundArguments&);
  std::array<PyObject*, kMaxParameters> values_{};
  std::span<PyObject* const> rest_;
};

// Binds a fast call's arguments into `bound` (fresh, nothing given); failures are TypeError
// with the interpreter's texts.
Result<void> bind_general(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, BoundArguments& bound);

// The common call, positional arguments only and within the counts, binds inline.
inline Result<void> bind(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames, BoundArguments& bound) {
  const auto positional = static_cast<std::size_t>(nargs);
  if (kwnames != nullptr || positional < signature.required || positional > signature.count) {
    return bind_general(signature, args, nargs, kwnames, bound);
  }
  for (std::size_t i = 0; i < positional; ++i) bound.values_[i] = args[i];
  return {};
}

// The arguments of a call made with a tuple and a keyword dict, laid out as a fast call.
class TupleCall {
 public:
  // Borrows the tuple's and the dict's items; the call must outlive the bound arguments.
  static Result<TupleCall> from(PyObject* args, PyObject* kwargs);
  Result<void> bind(const Signature& signature, BoundArguments& bound) const;

 private:
  std::vector<PyObject*> values_;
  Py_ssize_t positional_ = 0;
  Ref kwnames_;
};

// Typed parameters. Each conversion fails with its own exception; argument_error puts the
// parameter's name before a TypeError.
Result<bool> to_bool(PyObject* value);
Result<std::int64_t> to_i64(PyObject* value);
Result<std::uint64_t> to_u64(PyObject* value);
Result<std::size_t> to_usize(PyObject* value);
Result<PyObject*> expect_str(PyObject* value);
Result<PyObject*> expect_dict(PyObject* value);

// A TypeError becomes TypeError "argument '{}': {}" with the failure kept as its cause; any
// other exception passes unchanged.
PyError argument_error(std::string_view parameter, PyError cause);

// Runs one typed conversion of a parameter, naming the parameter in a TypeError.
template <class Convert>
auto typed_argument(std::string_view parameter, PyObject* value, Convert convert)
    -> decltype(convert(value)) {
  auto converted = convert(value);
  if (!converted) return fail(argument_error(parameter, std::move(converted.error())));
  return converted;
}

}  // namespace platform::python
