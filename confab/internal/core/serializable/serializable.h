// Body serializers of the API clients. The program has one: the JSON serializer, whose one
// shared instance serves every client.
//
// Threading: serializers hold no state; use them from any thread.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "confab/internal/exception/exception.h"
#include "platform/json/value.h"

namespace confab::internal::core::serializable {

class Serializable {
 public:
  virtual ~Serializable() = default;
  virtual std::string ContentType() const = 0;
  virtual tl::expected<void, exception::Error> Deserialize(std::string_view bytes,
                                                           platform::json::Value& target) const = 0;
  virtual std::string Name() const = 0;
  virtual tl::expected<std::string, exception::Error> Serialize(
      const platform::json::Value& value) const = 0;
};

// Compact JSON: object members in byte order of their keys, '<', '>' and '&' inside strings
// written as \u003c, \u003e and \u0026, no trailing newline.
class JSONSerializer : public Serializable {
 public:
  std::string ContentType() const override;
  tl::expected<void, exception::Error> Deserialize(std::string_view bytes,
                                                   platform::json::Value& target) const override;
  // "JSONSerializer".
  std::string Name() const override;
  tl::expected<std::string, exception::Error> Serialize(
      const platform::json::Value& value) const override;
};

// The one shared JSON serializer.
const JSONSerializer& SharedJSONSerializer();

}  // namespace confab::internal::core::serializable
