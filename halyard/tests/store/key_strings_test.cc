// A key map keeps its key names and short String values in slabs of its own: every command that
// makes a key makes its name there, a removed key's slots take the next keys, and the slabs go
// whole with the store once no copy of one of their strings is held elsewhere.
#include <functional>
#include <string>
#include <vector>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

struct MakingCase {
  std::string label;
  // Makes the key "made" through one command.
  std::function<void(Store&)> make;
};

std::vector<MakingCase> making_cases() {
  return {
      {"set", [](Store& s) { ASSERT_TRUE(s.set("made", b("v"))); }},
      {"set_with_ttl",
       [](Store& s) { ASSERT_TRUE(s.set("made", b("v"), TimeToLive::seconds(9))); }},
      {"set_nx", [](Store& s) { ASSERT_TRUE(s.set("made", b("v"), std::nullopt, true, false)); }},
      {"hset",
       [](Store& s) {
         ASSERT_TRUE(s.hset("made", std::vector<FieldAndValue>{{"f", "v"}}));
       }},
      {"hincrby", [](Store& s) { ASSERT_TRUE(s.hincrby("made", "f", 1)); }},
      {"sadd", [](Store& s) { ASSERT_TRUE(s.sadd("made", list({"m"}))); }},
      {"rpush", [](Store& s) { ASSERT_TRUE(s.rpush("made", list({"e"}))); }},
      {"lmove",
       [](Store& s) {
         ASSERT_TRUE(s.rpush("from", list({"e"})));
         ASSERT_TRUE(s.lmove("from", "made", ListEnd::Left, ListEnd::Right));
       }},
      {"zadd",
       [](Store& s) {
         const std::vector<std::pair<Bytes, double>> pairs = {{b("m"), 1.0}};
         ASSERT_TRUE(s.zadd("made", pairs, ZaddFlags{}));
       }},
      {"zrangestore",
       [](Store& s) {
         const std::vector<std::pair<Bytes, double>> pairs = {{b("m"), 1.0}};
         ASSERT_TRUE(s.zadd("from", pairs, ZaddFlags{}));
         ASSERT_TRUE(s.zrangestore("made", "from", 0.0, 2.0));
       }},
      {"xadd",
       [](Store& s) {
         ASSERT_TRUE(s.xadd("made", new_hash_value(), StreamId{1, 0}, {}));
       }},
      {"xgroup_create_mkstream",
       [](Store& s) {
         ASSERT_TRUE(s.xgroup_create("made", "g", StreamId{0, 0}, true));
       }},
  };
}

class KeyNameTest : public StoreTest, public ::testing::WithParamInterface<MakingCase> {};

TEST_P(KeyNameTest, AMadeKeysNameLiesInTheKeyMapsSlabs) {
  GetParam().make(store);
  EXPECT_TRUE(name_in_key_slabs(store, "made"));
}

INSTANTIATE_TEST_SUITE_P(Commands, KeyNameTest, ::testing::ValuesIn(making_cases()),
                         [](const auto& info) { return info.param.label; });

TEST_F(StoreTest, AShortStringValueLiesInTheKeyMapsSlabsAndALongOneOnTheHeap) {
  const std::string longest(ElementSlabs::kLargestString, 's');
  const std::string too_long(ElementSlabs::kLargestString + 1, 'l');
  ASSERT_TRUE(store.set("short", b("v")));
  ASSERT_TRUE(store.set("longest", Bytes(longest)));
  ASSERT_TRUE(store.set("long", Bytes(too_long)));
  ASSERT_TRUE(store.set("over", b("first")));
  ASSERT_TRUE(store.set("over", b("second"), TimeToLive::seconds(5)));
  // The same with the bytes in hand.
  ASSERT_TRUE(store.set("short-view", std::string_view("v")));
  ASSERT_TRUE(store.set("long-view", std::string_view(too_long)));
  EXPECT_TRUE(value_in_key_slabs(store, "short"));
  EXPECT_TRUE(value_in_key_slabs(store, "longest"));
  EXPECT_TRUE(value_in_key_slabs(store, "over"));
  EXPECT_FALSE(value_in_key_slabs(store, "long"));
  EXPECT_TRUE(value_in_key_slabs(store, "short-view"));
  EXPECT_FALSE(value_in_key_slabs(store, "long-view"));
  EXPECT_EQ(text(*store.get("long-view")), too_long);
  EXPECT_EQ(text(*store.get("long")), too_long);
  EXPECT_EQ(text(*store.get("over")), "second");
}

// A value's own slabs stay its own: a string taken from a large value and stored as a String is
// made in the key map's slabs, and holds nothing of the value's once the value is gone.
TEST_F(StoreTest, AStringTakenFromALargeValueIsMadeInTheKeyMapsSlabs) {
  std::vector<Bytes> members;
  for (int n = 0; n < 2 * static_cast<int>(kSlabElements); ++n)
    members.push_back(Bytes("member-" + std::to_string(n)));
  ASSERT_TRUE(store.rpush("big", members));
  const std::size_t with_value = ElementSlabs::live();
  std::optional<Bytes> element = *store.lindex("big", 3);
  ASSERT_TRUE(element && element->in_slab());
  ASSERT_TRUE(store.set("copied", *element));
  element.reset();
  EXPECT_TRUE(value_in_key_slabs(store, "copied"));
  ASSERT_EQ(store.del(list({"big"})), 1u);
  EXPECT_EQ(ElementSlabs::live(), with_value - 1);
  EXPECT_EQ(text(*store.get("copied")), "member-3");
}

// The identities of the name's and the value's blocks under the key.
std::pair<const void*, const void*> identities(Store& store, std::string_view key) {
  return store.with_key_space([&](KeySpace& data) {
    const auto slot = data.slot(key);
    return std::make_pair(slot->first.identity(), slot->second.value.string().identity());
  });
}

std::size_t key_chunks(Store& store) {
  return store.with_key_space([](KeySpace& data) { return data.map().strings().chunk_count(); });
}

struct RemovalCase {
  std::string label;
  // Removes the key "key-0", which holds "a-long-value-0" with a time to live of a second (a
  // name and a value of two sizes, so that each takes the other's size of slot).
  std::function<void(Store&, ManualClock&)> remove;
};

class RemovedKeyTest : public StoreTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovedKeyTest, ItsSlotsTakeTheNextKeyOfTheirSizes) {
  for (int n = 0; n < 1000; ++n)
    ASSERT_TRUE(store.set("key-" + std::to_string(n), Bytes("a-long-value-" + std::to_string(n)),
                          n == 0 ? std::optional(TimeToLive::seconds(1)) : std::nullopt));
  const auto removed = identities(store, "key-0");
  const std::size_t chunks = key_chunks(store);
  GetParam().remove(store, clock);
  ASSERT_EQ(store.exists(list({"key-0"})), 0u);
  ASSERT_TRUE(store.set("key-x", b("a-long-value-x")));
  EXPECT_EQ(identities(store, "key-x"), removed);
  EXPECT_EQ(key_chunks(store), chunks);
}

INSTANTIATE_TEST_SUITE_P(Removals, RemovedKeyTest,
                         ::testing::Values(RemovalCase{"delete",
                                                       [](Store& s, ManualClock&) {
                                                         ASSERT_EQ(s.del(list({"key-0"})), 1u);
                                                       }},
                                           RemovalCase{"expiry",
                                                       [](Store& s, ManualClock& clock) {
                                                         clock.advance(2s);
                                                         ASSERT_EQ(s.expire_sweep(), 1u);
                                                       }}),
                         [](const auto& info) { return info.param.label; });

// The slabs go with the store, or with the last copy of one of their strings that outlives it.
TEST(KeyMapSlabs, GoWithTheStoreOrWithTheLastCopyHeldElsewhere) {
  const std::size_t before = ElementSlabs::live();
  std::optional<Bytes> reply;
  {
    ManualClock clock;
    Store store{clock.as_clock()};
    EXPECT_EQ(ElementSlabs::live(), before + 1);
    for (int n = 0; n < 1000; ++n)
      ASSERT_TRUE(store.set("key-" + std::to_string(n), Bytes("value-" + std::to_string(n))));
    reply = *store.get("key-7");
    ASSERT_EQ(store.del(list({"key-7"})), 1u);
  }
  EXPECT_EQ(ElementSlabs::live(), before + 1);
  EXPECT_EQ(text(reply), "value-7");
  reply.reset();
  EXPECT_EQ(ElementSlabs::live(), before);
  {
    ManualClock clock;
    Store store{clock.as_clock()};
    ASSERT_TRUE(store.set("k", b("v")));
  }
  EXPECT_EQ(ElementSlabs::live(), before);
}

const void* value_identity(Store& store, std::string_view key) {
  return store.with_key_space(
      [&](KeySpace& data) { return data.find(key)->value.string().identity(); });
}

// An overwritten String's block goes straight back for the value after next of its size (the
// next is made before the old one goes), unless a copy of it is held elsewhere, which keeps it;
// the slabs still go once the store and the copy have.
TEST(KeyMapSlabs, AnOverwrittenStringsSlotTakesALaterValueUnlessACopyHoldsIt) {
  const std::size_t before = ElementSlabs::live();
  std::optional<Bytes> reply;
  {
    ManualClock clock;
    Store store{clock.as_clock()};
    ASSERT_TRUE(store.set("k", b("value-1")));
    const void* first = value_identity(store, "k");
    ASSERT_TRUE(store.set("k", b("value-2")));
    ASSERT_TRUE(store.set("k", b("value-3")));
    EXPECT_EQ(value_identity(store, "k"), first);
    reply = *store.get("k");
    ASSERT_TRUE(store.set("k", b("value-4")));
    ASSERT_TRUE(store.set("k", b("value-5"), TimeToLive::seconds(5)));
    EXPECT_NE(value_identity(store, "k"), first);
    EXPECT_EQ(text(*store.get("k")), "value-5");
  }
  EXPECT_EQ(ElementSlabs::live(), before + 1);
  EXPECT_EQ(text(reply), "value-3");
  reply.reset();
  EXPECT_EQ(ElementSlabs::live(), before);
}

// A restore puts a map with slabs of its own in place: the old map's go with it.
TEST_F(StoreTest, ARestoreGivesTheOldMapsSlabsUp) {
  ASSERT_TRUE(store.set("old", b("v")));
  const std::size_t before = ElementSlabs::live();
  std::optional<Bytes> reply = *store.get("old");
  store.with_key_space([](KeySpace& data) {
    HeldSlabs strings;
    KeySpace::Map restored(0, BytesHash::fresh());
    restored.insert_or_assign(strings->make("new"),
                              Entry::new_string(strings->make("w"), std::nullopt, Instant{}));
    data.replace_all(std::move(restored), std::move(strings));
  });
  EXPECT_EQ(ElementSlabs::live(), before + 1);
  EXPECT_TRUE(name_in_key_slabs(store, "new"));
  EXPECT_TRUE(value_in_key_slabs(store, "new"));
  EXPECT_EQ(text(reply), "v");
  reply.reset();
  EXPECT_EQ(ElementSlabs::live(), before);
}

}  // namespace
}  // namespace halyard::store::testing
