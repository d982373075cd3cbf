/*
 * Checks that a single Fields function per record type is enough for both Encode and Decode. The
 * function names the members in the order they are written and ties each to its field, with an
 * optional rule for leaving it out. Order holds Item both in a list and alone, so the tests also
 * reach nested records and the paths in error messages.
 */
#include "platform/json/fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::json {
namespace {

struct Item {
  std::string name;
  double weight = 0;

  friend bool operator==(const Item&, const Item&) = default;
};

// The item is taken by non-const reference because the same list fills it when reading.
template <class Visitor>
void Fields(Item& item, Visitor& field) {
  field("name", item.name);
  field("weight", item.weight);
}

struct Order {
  std::string id;
  std::int64_t count = 0;
  bool urgent = false;
  std::vector<std::string> tags;
  std::optional<std::vector<Item>> items;
  std::optional<Item> gift;
  std::string note;

  friend bool operator==(const Order&, const Order&) = default;
};

// kWhenEmpty drops a zero, false, an empty list or an optional that holds nothing.
// kWhenNothingInside also drops a held list without elements. id and note have no rule, so they
// appear even as "".
template <class Visitor>
void Fields(Order& order, Visitor& field) {
  field("id", order.id);
  field("count", order.count, Omit::kWhenEmpty);
  field("urgent", order.urgent, Omit::kWhenEmpty);
  field("tags", order.tags, Omit::kWhenEmpty);
  field("items", order.items, Omit::kWhenNothingInside);
  field("gift", order.gift, Omit::kWhenEmpty);
  field("note", order.note);
}

Order Full() {
  return Order{"o-1",           -3, true, {"a", "<b>"}, std::vector<Item>{{"x", 0.5}, {"y", 1e21}},
               Item{"g", -0.0}, "n"};
}

TEST(FieldList, WritesEachListedFieldInOrderAndReadsItBack) {
  const Order order = Full();
  auto text = Encode(order, {.escape_html = true});
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text, R"({"id":"o-1","count":-3,"urgent":true,"tags":["a","\u003cb\u003e"],)"
                   R"("items":[{"name":"x","weight":0.5},{"name":"y","weight":1e+21}],)"
                   R"("gift":{"name":"g","weight":-0},"note":"n"})");
  Order read;
  ASSERT_TRUE(Decode(*text, read).has_value());
  // -0.0 compares equal to 0.0, so it is the expected text above that checks the sign of the
  // gift's weight.
  EXPECT_EQ(read, order);
}

TEST(FieldList, OmissionRulesLeaveOutOnlyTheirEmptyFields) {
  const struct {
    const char* name;
    void (*fill)(Order&);
    std::string text;
  } cases[] = {
      {"all empty", [](Order&) {}, R"({"id":"","note":""})"},
      {"empty list held", [](Order& o) { o.items.emplace(); }, R"({"id":"","note":""})"},
      {"record held is never empty", [](Order& o) { o.gift.emplace(); },
       R"({"id":"","gift":{"name":"","weight":0},"note":""})"},
      {"one element", [](Order& o) { o.items.emplace(1); },
       R"({"id":"","items":[{"name":"","weight":0}],"note":""})"},
      {"zero against non-zero",
       [](Order& o) {
         o.urgent = true;
         o.tags = {""};
       },
       R"({"id":"","urgent":true,"tags":[""],"note":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a default Order, so `fill` sets just what differs from "all empty".
    Order order;
    c.fill(order);
    auto text = Encode(order);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(FieldList, ReadingKeepsTheDecodersRules) {
  Order absent;
  // Set beforehand to show that a member absent from the text leaves its field as it was.
  absent.note = "kept";
  ASSERT_TRUE(Decode(R"({"id":"i","unknown":[1],"items":null})", absent).has_value());
  EXPECT_EQ(absent.id, "i");
  EXPECT_EQ(absent.note, "kept");
  EXPECT_FALSE(absent.items.has_value());

  const struct {
    const char* name;
    std::string input;
    // The path to the field comes before the reason, with list positions counted from zero:
    // items[1].weight is in the second item. A text of the wrong kind as a whole has no path.
    std::string error;
  } refused[] = {
      {"mistyped field", R"({"count":"3"})", "count: expected an integer, found a string"},
      {"mistyped inside a list", R"({"items":[{},{"weight":true}]})",
       "items[1].weight: expected a number, found a boolean"},
      {"mistyped record", R"({"gift":[]})", "gift: expected an object, found an array"},
      {"not an object", R"("o-1")", "expected an object, found a string"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Order order;
    auto decoded = Decode(c.input, order);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, c.error);
  }
}

}  // namespace
}  // namespace platform::json
