/*
 * Checks what belongs to a store instance rather than to one command: two stores keep separate
 * state, multi-step callbacks work on the same key space as the commands, and cloned values have
 * containers of their own over shared bytes.
 */
#include <string>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

TEST(StoreInstanceTest, TwoStoresShareNoKeysScriptsOrSubscriptions) {
  Store first;
  Store second;
  first.set("k", Bytes("v"));
  // The script is put under a plain name, as only its presence in either cache is checked.
  first.with_scripts([](ScriptCache& scripts) { scripts.emplace("name", "return 1"); });
  first.subscribe_channels(1, list({"c"}));

  EXPECT_EQ(second.get("k").value(), std::nullopt);
  EXPECT_FALSE(second.with_scripts_shared(
      [](const ScriptCache& scripts) { return scripts.contains("name"); }));
  EXPECT_TRUE(first.with_scripts_shared(
      [](const ScriptCache& scripts) { return scripts.contains("name"); }));
  // Publishing to c in the second store reaches 0 receivers, although the first has a subscriber.
  EXPECT_EQ(second.publish(Bytes("c"), Bytes("x")), 0);
  EXPECT_TRUE(second.pubsub_channels(std::nullopt).empty());
}

TEST(StoreInstanceTest, KeySpaceIsReachableUnderItsLockForMultiStepCommands) {
  Store store;
  // Both entries are put in one callback, then read back through ordinary commands and through the
  // shared form.
  store.with_key_space([](KeySpace& data) {
    data.put("a", Entry::new_string(Bytes("1"), std::nullopt, data.now()));
    data.put("h", Entry::new_hash());
  });
  EXPECT_EQ(text(store.get("a").value()), "1");
  EXPECT_TRUE(store.hgetall("h").value().empty());
  const auto kinds = store.with_key_space_shared([](const KeySpace& data) {
    return std::pair(data.find("a")->value.kind(), data.find("h")->value.kind());
  });
  EXPECT_EQ(kinds.first, ValueKind::String);
  EXPECT_EQ(kinds.second, ValueKind::Hash);
}

TEST(StoreInstanceTest, ValuesCloneDeeplyButShareTheirBytes) {
  HashValue hash = new_hash_value();
  hash.emplace(Bytes("f"), Bytes("v"));
  const ValueData original = ValueData::from_hash(std::move(hash));
  const ValueData copy = original.clone();
  // The clone has another hash object, yet the value's data pointer is the same, so the bytes were
  // not copied.
  ASSERT_NE(copy.as_hash(), original.as_hash());
  EXPECT_EQ(copy.as_hash()->at("f").data(), original.as_hash()->at("f").data());
  EXPECT_EQ(ValueData::from_string(Bytes("s")).clone().string_view(), "s");
  EXPECT_EQ(ValueData().string_view(), "") << "the default value is the empty String";
}

}  // namespace
}  // namespace halyard::store::testing
