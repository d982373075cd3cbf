// An outgoing HTTP request as the signer sees it: method, parsed URL, headers and a body that
// is read whole on demand.
//
// Threading: a request is owned by one thread at a time; nothing in it is shared.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "inkwell/core/error.h"
#include "inkwell/core/url.h"

namespace inkwell::core {

// Header fields in the order they were added. Names compare without regard to ASCII case, so
// "x-sdk-date" and "X-Sdk-Date" are one header; a header may hold several values.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // Replaces every value of `name` by the one value given.
  void Set(std::string_view name, std::string value);
  // Adds one more value to `name`.
  void Add(std::string_view name, std::string value);
  // The first value of `name`, or nothing when the header is absent.
  std::optional<std::string_view> Get(std::string_view name) const;
  // Every value of `name`, in the order added.
  std::vector<std::string> Values(std::string_view name) const;

  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

// Gives the whole body, or the error met while reading it.
using BodyReader = std::function<tl::expected<std::string, Error>()>;

struct Request {
  std::string method;
  Url url;
  Headers headers;
  BodyReader body;  // empty when the request has no body
};

}  // namespace inkwell::core
