/*
 * Converts between JSON text and platform JSON values for the API clients, turning the JSON
 * library's failures into plain errors that carry its message.
 */
#include "confab/internal/core/serializable/serializable.h"

#include "platform/json/decoder.h"
#include "platform/json/writer.h"

namespace confab::internal::core::serializable {

using exception::Error;

std::string JSONSerializer::ContentType() const { return "application/json; charset=utf-8"; }

tl::expected<void, Error> JSONSerializer::Deserialize(std::string_view bytes,
                                                      platform::json::Value& target) const {
  auto value = platform::json::Parse(bytes);
  if (!value) return tl::unexpected(Error::New(value.error().message));
  // Assigned only once parsing has succeeded, so a failed call leaves the target as it was.
  target = std::move(*value);
  return {};
}

std::string JSONSerializer::Name() const { return "JSONSerializer"; }

tl::expected<std::string, Error> JSONSerializer::Serialize(
    const platform::json::Value& value) const {
  auto text = platform::json::Encode(value, {platform::json::Layout::kCompact, true});
  if (!text) return tl::unexpected(Error::New(text.error().message));
  return std::move(*text);
}

const JSONSerializer& SharedJSONSerializer() {
  // Built on the first call; C++ makes that initialization safe when several threads arrive
  // together.
  static const JSONSerializer serializer;
  return serializer;
}

}  // namespace confab::internal::core::serializable
