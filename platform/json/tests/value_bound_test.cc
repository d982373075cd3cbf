// A text holds at most kMaxValues values, however they are shaped; one more is not JSON here.

#include <string>

#include <gtest/gtest.h>

#include "platform/json/decoder.h"

namespace platform::json {
namespace {

// An array of `elements` copies of `element`.
std::string ArrayOf(std::size_t elements, const std::string& element) {
  std::string text = "[";
  text.reserve(elements * (element.size() + 1) + 2);
  for (std::size_t i = 0; i < elements; ++i) {
    if (i > 0) text += ',';
    text += element;
  }
  return text + "]";
}

TEST(ValueBound, TextsUpToTheBoundAreReadAndOneMoreIsRefused) {
  const struct {
    const char* element;
    std::size_t values;  // each element counts this many; the array itself counts one
  } shapes[] = {{"0", 1}, {R"({"a":0})", 2}};
  const std::string refusal = "more than " + std::to_string(kMaxValues) + " values";
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.element);
    const std::size_t fitting = (kMaxValues - 1) / shape.values;
    const std::string at_bound = ArrayOf(fitting, shape.element);
    auto parsed = Parse(at_bound);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->if_array()->size(), fitting);

    const std::string beyond = ArrayOf(fitting + 1, shape.element);
    auto refused = Parse(beyond);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, refusal);
    Value decoded;
    auto record_refused = Decode(beyond, decoded);
    ASSERT_FALSE(record_refused.has_value());
    EXPECT_EQ(record_refused.error().message, refusal);
  }
}

}  // namespace
}  // namespace platform::json
