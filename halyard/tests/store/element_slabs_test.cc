// A large value's element strings live in slabs of its own, go back with it, reuse the slot of
// a removed element, and stay readable wherever a copy of one outlives the value.
#include "halyard/src/store/element_slabs.h"

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kLarge = 2 * kSlabElements;
constexpr std::size_t kSmall = kSlabElements / 4;

std::string name(std::size_t n) { return "e" + std::to_string(n); }

// Strings of one length each, so that a new one fits a freed one's slot.
std::string value_text(std::size_t n) {
  std::string text = "value-" + std::to_string(n);
  text.resize(16, '.');
  return text;
}

// Adders of `count` elements numbered from `first` to the value under the key, in one call
// where the kind has one.
void add_hash(Store& store, std::string_view key, std::size_t first, std::size_t count) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  for (std::size_t n = first; n < first + count; ++n) {
    names.push_back(name(n));
    values.push_back(value_text(n));
  }
  std::vector<FieldAndValue> pairs;
  for (std::size_t n = 0; n < count; ++n) pairs.emplace_back(names[n], values[n]);
  ASSERT_TRUE(store.hset(key, pairs).has_value());
}

std::vector<Bytes> elements(std::size_t count, std::size_t first = 0) {
  std::vector<Bytes> out;
  for (std::size_t n = first; n < first + count; ++n) out.emplace_back(value_text(n));
  return out;
}

void add_set(Store& store, std::string_view key, std::size_t first, std::size_t count) {
  ASSERT_TRUE(store.sadd(key, elements(count, first)).has_value());
}

void add_list(Store& store, std::string_view key, std::size_t first, std::size_t count) {
  ASSERT_TRUE(store.rpush(key, elements(count, first)).has_value());
}

void add_sorted_set(Store& store, std::string_view key, std::size_t first, std::size_t count) {
  std::vector<std::pair<Bytes, double>> pairs;
  for (std::size_t n = first; n < first + count; ++n) pairs.emplace_back(value_text(n), double(n));
  ASSERT_TRUE(store.zadd(key, pairs, ZaddFlags{}).has_value());
}

StreamId entry_id(std::size_t n) { return StreamId{n + 1, 0}; }

// Entries of two fields each, one a call.
void add_stream(Store& store, std::string_view key, std::size_t first, std::size_t count) {
  for (std::size_t n = first; n < first + count; ++n) {
    StreamFields fields = new_hash_value();
    fields.emplace(Bytes(name(n)), Bytes(value_text(n)));
    fields.emplace(Bytes("f"), Bytes(value_text(n + 1)));
    ASSERT_TRUE(store.xadd(key, std::move(fields), entry_id(n), {}).has_value());
  }
}

void fill_hash(Store& store, std::string_view key, std::size_t fields) {
  add_hash(store, key, 0, fields);
}

void fill_set(Store& store, std::string_view key, std::size_t members) {
  add_set(store, key, 0, members);
}

// Pushed one by one, so that the list crosses the threshold on the way.
void fill_list(Store& store, std::string_view key, std::size_t length) {
  for (std::size_t n = 0; n < length; ++n) add_list(store, key, n, 1);
}

void fill_sorted_set(Store& store, std::string_view key, std::size_t members) {
  add_sorted_set(store, key, 0, members);
}

// The stream crosses the threshold on the way.
void fill_stream(Store& store, std::string_view key, std::size_t entries) {
  add_stream(store, key, 0, entries);
}

// A hash's fields and values, or a stream entry's.
template <typename Fields>
void append_fields(const Fields& hash, std::vector<Bytes>& out) {
  for (const auto& [field, text] : hash) {
    out.push_back(field);
    out.push_back(text);
  }
}

// Every string of the value: fields and values, members, elements, or entries' fields and values.
std::vector<Bytes> strings_of(const ValueData& value) {
  std::vector<Bytes> out;
  if (const HashValue* hash = value.as_hash()) {
    append_fields(*hash, out);
  } else if (const StreamValue* stream = value.as_stream()) {
    for (const auto& [id, fields] : stream->entries) append_fields(fields, out);
  } else if (const SetValue* set = value.as_set()) {
    out.assign(set->begin(), set->end());
  } else if (const ListValue* list = value.as_list()) {
    out.assign(list->begin(), list->end());
  } else if (const SortedSetValue* sorted_set = value.as_sorted_set()) {
    for (const ScoredMember& entry : sorted_set->index()) out.push_back(entry.member);
  }
  return out;
}

struct KindCase {
  const char* name;
  std::function<void(Store&, std::string_view, std::size_t)> fill;
  // Adds elements numbered from a first one, in one call where the kind has one.
  std::function<void(Store&, std::string_view, std::size_t, std::size_t)> add;
};

std::vector<KindCase> kinds() {
  return {{"hash", fill_hash, add_hash},
          {"set", fill_set, add_set},
          {"list", fill_list, add_list},
          {"sorted_set", fill_sorted_set, add_sorted_set},
          {"stream", fill_stream, add_stream}};
}

std::string kind_name(const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; }

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class SlabsOfEachKind : public StoreTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SlabsOfEachKind, ALargeValuesStringsLiveInItsSlabsAndASmallOnesOnTheHeap) {
  GetParam().fill(store, "large", kLarge);
  GetParam().fill(store, "small", kSmall);
  store.with_key_space([&](KeySpace& data) {
    const ValueData& large = data.find("large")->value;
    ASSERT_NE(large.slabs(), nullptr);
    const std::vector<Bytes> strings = strings_of(large);
    ASSERT_FALSE(strings.empty());
    for (const Bytes& string : strings) {
      EXPECT_TRUE(string.in_slab()) << string.view();
      EXPECT_TRUE(large.slabs()->holds(string)) << string.view();
    }
    const ValueData& small = data.find("small")->value;
    EXPECT_EQ(small.slabs(), nullptr);
    for (const Bytes& string : strings_of(small)) EXPECT_FALSE(string.in_slab()) << string.view();
  });
}

TEST_P(SlabsOfEachKind, TheSlabsGoWithTheValue) {
  const std::size_t before = ElementSlabs::live();
  GetParam().fill(store, "large", kLarge);
  EXPECT_EQ(ElementSlabs::live(), before + 1);
  EXPECT_EQ(store.del(list({"large"})), 1u);
  EXPECT_EQ(ElementSlabs::live(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlabsOfEachKind, ::testing::ValuesIn(kinds()), kind_name);

TEST_F(StoreTest, AStreamEntryRefusedForItsIdLeavesTheStreamWithoutSlabs) {
  fill_stream(store, "k", kSlabElements - 1);
  StreamFields fields = new_hash_value();
  fields.emplace(Bytes("f"), Bytes("v"));
  EXPECT_FALSE(store.xadd("k", std::move(fields), entry_id(0), {}).has_value());
  store.with_key_space([](KeySpace& data) { EXPECT_EQ(data.find("k")->value.slabs(), nullptr); });
}

// The identity of the string under `field` and of its value, found in the hash itself.
std::pair<const void*, const void*> identities(Store& store, std::string_view field) {
  return store.with_key_space([&](KeySpace& data) {
    const HashValue& hash = *data.find("h")->value.as_hash();
    const auto it = hash.find(field);
    return std::make_pair(it->first.identity(), it->second.identity());
  });
}

TEST_F(StoreTest, ARemovedFieldsSlotsTakeTheNextFieldOfTheirSize) {
  fill_hash(store, "h", kLarge);
  const std::size_t reserved = store.with_key_space(
      [](KeySpace& data) { return data.find("h")->value.slabs()->reserved_bytes(); });
  const auto [field, value] = identities(store, name(5));
  ASSERT_EQ(store.hdel("h", list({name(5)})), 1u);
  // As long as the old name, and a value as long as the old value.
  const std::string renamed = "x" + name(5).substr(1);
  const std::string text = value_text(5);
  ASSERT_EQ(store.hset("h", std::vector<FieldAndValue>{{renamed, text}}), 1u);
  EXPECT_EQ(identities(store, renamed), std::make_pair(field, value));
  EXPECT_EQ(store.with_key_space(
                [](KeySpace& data) { return data.find("h")->value.slabs()->reserved_bytes(); }),
            reserved);
}

TEST_F(StoreTest, ARemovedMembersSlotTakesTheNextMemberOfItsSize) {
  fill_set(store, "s", kLarge);
  const auto identity_of = [&](std::string_view member) {
    return store.with_key_space([&](KeySpace& data) {
      const SetValue& set = *data.find("s")->value.as_set();
      return set.find(member)->identity();
    });
  };
  const void* removed = identity_of(value_text(7));
  ASSERT_EQ(store.srem("s", list({value_text(7)})), 1u);
  std::string added = value_text(7);
  added[0] = 'V';
  ASSERT_EQ(store.sadd("s", list({added})), 1u);
  EXPECT_EQ(identity_of(added), removed);
}

// A value's slabs take no more than its strings would as heap blocks of their own, at each size
// from the threshold on: given all at once, and grown one element a call across chunks.
class SlabSizes : public StoreTest, public ::testing::WithParamInterface<KindCase> {
 protected:
  // The slabs' bytes and what the value's strings (and a stream's entry tables) would take on the
  // heap; 0 and 0 without slabs.
  std::pair<std::size_t, std::size_t> slab_and_heap_bytes(std::string_view key) {
    return store.with_key_space([&](KeySpace& data) {
      const ValueData& value = data.find(key)->value;
      if (value.slabs() == nullptr) return std::pair<std::size_t, std::size_t>{};
      std::size_t heap = 0;
      if (const StreamValue* stream = value.as_stream()) {
        for (const auto& [id, fields] : stream->entries) heap += fields.heap_bytes();
        return std::make_pair(value.slabs()->reserved_bytes(), heap);
      }
      for (const Bytes& string : strings_of(value)) heap += ElementSlabs::heap_bytes(string.size());
      return std::make_pair(value.slabs()->reserved_bytes(), heap);
    });
  }
};

TEST_P(SlabSizes, AValueGivenItsElementsAtOnceTakesNoMoreInSlabsThanOnTheHeap) {
  for (const std::size_t count : {kSlabElements, kSlabElements + 1, kSlabElements + 2,
                                  kSlabElements + 32, 2 * kSlabElements, 8 * kSlabElements}) {
    const std::string key = "k" + std::to_string(count);
    GetParam().add(store, key, 0, count);
    const auto [slab, heap] = slab_and_heap_bytes(key);
    EXPECT_GT(slab, 0u) << count;
    EXPECT_LE(slab, heap) << count;
  }
}

TEST_P(SlabSizes, AValueGrownOneElementACallTakesNoMoreInSlabsThanOnTheHeap) {
  GetParam().add(store, "k", 0, kSlabElements - 1);
  for (std::size_t count = kSlabElements; count <= 8 * kSlabElements; ++count) {
    GetParam().add(store, "k", count - 1, 1);
    const auto [slab, heap] = slab_and_heap_bytes("k");
    ASSERT_GT(slab, 0u) << count;
    ASSERT_LE(slab, heap) << count;
  }
}

// A chunk sized by what the strings would take on the heap alone keeps a quarter of itself and
// more unused while the value is not grown (for 16-byte strings: 32 bytes there, 24 in a slot).
// The counts are ones whose heap size leaves room for the next chunk beside the slots' own.
TEST_P(SlabSizes, AValueGivenItsElementsAtOnceTakesAChunkNoLargerThanTheirSlotsNeed) {
  // Room for the chunk's links and the slabs' own record, the allocator's header and rounding.
  constexpr std::size_t kHeadRoom = 256;
  if (std::string_view(GetParam().name) == "stream") GTEST_SKIP() << "entries come one a call";
  for (const std::size_t count : {kSlabElements + 64, 2 * kSlabElements, 8 * kSlabElements}) {
    const std::string key = "k" + std::to_string(count);
    GetParam().add(store, key, 0, count);
    const auto [slab, heap] = slab_and_heap_bytes(key);
    const std::size_t blocks = store.with_key_space(
        [&](KeySpace& data) { return strings_of(data.find(key)->value).size(); });
    EXPECT_LE(slab, ElementSlabs::most_slot_bytes(heap, blocks) + kHeadRoom) << count;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlabSizes, ::testing::ValuesIn(kinds()), kind_name);

// A sorted set, whose block grows with the slabs' pointer.
TEST_F(StoreTest, ALargeValueOfStringsTooLongForSlabsTakesOnlyTheSmallestChunk) {
  std::vector<std::pair<Bytes, double>> members;
  for (std::size_t n = 0; n < kLarge; ++n) {
    std::string member = value_text(n);
    member.resize(ElementSlabs::kLargestString + 1, '.');
    members.emplace_back(Bytes(member), double(n));
  }
  ASSERT_TRUE(store.zadd("z", members, ZaddFlags{}).has_value());
  store.with_key_space([](KeySpace& data) {
    const ElementSlabs* slabs = data.find("z")->value.slabs();
    ASSERT_NE(slabs, nullptr);
    EXPECT_LE(slabs->reserved_bytes(), ElementSlabs::kSmallestChunk + sizeof(void*));
  });
}

// Every way a value grows past the threshold gives it slabs that hold all its strings. Each
// case starts from "k" one element short of the threshold (and, for moves, a list "src") and
// grows it by one.
struct GrowthCase {
  const char* name;
  std::function<void(Store&, std::string_view, std::size_t)> fill;
  std::function<void(Store&)> grow;
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

class GrowthPaths : public StoreTest, public ::testing::WithParamInterface<GrowthCase> {};

void move_from_src(Store& store, ListEnd from, ListEnd to) {
  fill_list(store, "src", 2);
  ASSERT_TRUE(store.lmove("src", "k", from, to).has_value());
}

void insert_beside(Store& store, InsertPosition position) {
  ASSERT_EQ(store.linsert("k", position, value_text(3), Bytes("inserted")),
            std::int64_t(kSlabElements));
}

std::vector<GrowthCase> growth_cases() {
  const auto none = [](Store&, std::string_view, std::size_t) {};
  return {
      {"rpush", fill_list, [](Store& store) { add_list(store, "k", kSlabElements, 1); }},
      {"lpush", fill_list,
       [](Store& store) { ASSERT_TRUE(store.lpush("k", list({"head"})).has_value()); }},
      {"lmove_right_to_left", fill_list,
       [](Store& store) { move_from_src(store, ListEnd::Right, ListEnd::Left); }},
      {"lmove_left_to_right", fill_list,
       [](Store& store) { move_from_src(store, ListEnd::Left, ListEnd::Right); }},
      {"linsert_before", fill_list,
       [](Store& store) { insert_beside(store, InsertPosition::Before); }},
      {"linsert_after", fill_list,
       [](Store& store) { insert_beside(store, InsertPosition::After); }},
      {"sadd", fill_set, [](Store& store) { add_set(store, "k", kSlabElements, 1); }},
      {"hset", fill_hash, [](Store& store) { add_hash(store, "k", kSlabElements, 1); }},
      {"hincrby", fill_hash,
       [](Store& store) { ASSERT_TRUE(store.hincrby("k", "counter", 5).has_value()); }},
      {"zadd", fill_sorted_set, [](Store& store) { add_sorted_set(store, "k", kSlabElements, 1); }},
      {"zrangestore", none,
       [](Store& store) {
         fill_sorted_set(store, "src", kLarge);
         ASSERT_EQ(store.zrangestore("k", "src", 0, double(kSlabElements)),
                   std::uint64_t(kSlabElements + 1));
       }},
      {"xadd", fill_stream, [](Store& store) { add_stream(store, "k", kSlabElements, 1); }},
  };
}

TEST_P(GrowthPaths, AValueGrownPastTheThresholdKeepsAllItsStringsInItsSlabs) {
  GetParam().fill(store, "k", kSlabElements - 1);
  GetParam().grow(store);
  store.with_key_space([&](KeySpace& data) {
    const ValueData& value = data.find("k")->value;
    ASSERT_NE(value.slabs(), nullptr);
    for (const Bytes& string : strings_of(value)) {
      EXPECT_TRUE(value.slabs()->holds(string)) << string.view();
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Paths, GrowthPaths, ::testing::ValuesIn(growth_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Copies handed out of a large value outlive it: each read here is taken, the value dropped,
// and the copies read afterwards; the value's slabs go only with the last copy.
struct EscapeCase {
  const char* name;
  // Fills the store and gives what it hands out before the drop.
  std::function<std::vector<Bytes>(Store&)> take;
  // Drops the value.
  std::function<void(Store&, ManualClock&)> drop;
  std::vector<std::string> expected;
  // How many slabs the copies keep, beside those of what the store still holds.
  std::size_t kept = 1;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

std::vector<Bytes> firsts(const HashFields& fields, std::string_view field) {
  for (const auto& [name, value] : fields) {
    if (name == field) return {name, value};
  }
  return {};
}

// The entry's field named after it and that field's value.
std::vector<Bytes> own_field(const StreamEntry& entry) {
  const auto it = entry.fields.find(name(entry.id.ms - 1));
  if (it == entry.fields.end()) return {};
  return {it->first, it->second};
}

// own_field of the entry numbered n of the stream under `key`, read by a range of that one id.
std::vector<Bytes> ranged_field(Store& store, std::string_view key, std::size_t n) {
  return own_field((*store.xrange(key, entry_id(n), entry_id(n), std::nullopt)).at(0));
}

// A large stream "k" whose group "g" has delivered the first `delivered` entries to "c".
void fill_stream_with_group(Store& store, std::size_t delivered) {
  fill_stream(store, "k", kLarge);
  EXPECT_TRUE(store.xgroup_create("k", "g", StreamId{}, false).has_value());
  const std::vector<std::string> ids{">"};
  EXPECT_TRUE(store.xreadgroup("g", "c", list({"k"}), ids, delivered).has_value());
}

// A clone of the large value under "k" put under "other"; it has slabs of its own.
void clone_to_other(Store& store) {
  ValueData copy =
      store.with_key_space([](KeySpace& data) { return data.find("k")->value.clone(); });
  EXPECT_NE(copy.slabs(), nullptr);
  store.with_key_space([&](KeySpace& data) {
    data.put("other", Entry{std::move(copy), Deadline::none()});
  });
}

void delete_key(Store& store, ManualClock&) { store.del(list({"k"})); }

void expire_key(Store& store, ManualClock& clock) {
  store.expire("k", 1);
  clock.advance(2s);
  while (store.expire_sweep() > 0) {
  }
}

std::vector<EscapeCase> escape_cases() {
  return {
      {"hgetall then delete",
       [](Store& store) {
         fill_hash(store, "k", kLarge);
         return firsts(*store.hgetall("k"), name(3));
       },
       delete_key,
       {name(3), value_text(3)}},
      {"hget then expiry",
       [](Store& store) {
         fill_hash(store, "k", kLarge);
         return std::vector<Bytes>{**store.hget("k", name(4))};
       },
       expire_key,
       {value_text(4)}},
      {"smembers then delete",
       [](Store& store) {
         fill_set(store, "k", kLarge);
         const std::vector<Bytes> members = *store.smembers("k");
         for (const Bytes& member : members) {
           if (member == value_text(3)) return std::vector<Bytes>{member};
         }
         return std::vector<Bytes>{};
       },
       delete_key,
       {value_text(3)}},
      {"lrange then expiry",
       [](Store& store) {
         fill_list(store, "k", kLarge);
         return *store.lrange("k", 0, 1);
       },
       expire_key,
       {value_text(0), value_text(1)}},
      {"pops that empty the list",
       [](Store& store) {
         fill_list(store, "k", kLarge);
         std::vector<Bytes> popped = store.lpop("k", kLarge - 1)->elements;
         popped.resize(1);
         popped.push_back(store.try_blpop(list({"k"}))->value().second);
         return popped;
       },
       [](Store&, ManualClock&) {},
       {value_text(0), value_text(kLarge - 1)}},
      {"an element moved to another list, then the source deleted",
       [](Store& store) {
         fill_list(store, "k", kLarge);
         EXPECT_TRUE(store.lmove("k", "other", ListEnd::Left, ListEnd::Left)->has_value());
         return *store.lrange("other", 0, 0);
       },
       delete_key,
       {value_text(0)},
       0},
      {"a range stored from a large sorted set, then the source deleted",
       [](Store& store) {
         fill_sorted_set(store, "k", kLarge);
         EXPECT_EQ(store.zrangestore("other", "k", 0, 1), 2u);
         std::vector<Bytes> members;
         const std::vector<RangedMember> ranged_members = *store.zrange("other", 0, -1, false);
         for (const RangedMember& ranged : ranged_members) {
           members.push_back(ranged.member);
         }
         return members;
       },
       delete_key,
       {value_text(0), value_text(1)},
       0},
      {"xrange then delete",
       [](Store& store) {
         fill_stream(store, "k", kLarge);
         return ranged_field(store, "k", 5);
       },
       delete_key,
       {name(5), value_text(5)}},
      {"xread then expiry",
       [](Store& store) {
         fill_stream(store, "k", kLarge);
         const std::vector<StreamId> after{entry_id(kLarge - 2)};
         return own_field((*store.xread(list({"k"}), after, std::nullopt)).at(0).second.at(0));
       },
       expire_key,
       {name(kLarge - 1), value_text(kLarge - 1)}},
      {"xreadgroup then delete",
       [](Store& store) {
         fill_stream_with_group(store, 0);
         const std::vector<std::string> ids{">"};
         return own_field((*store.xreadgroup("g", "c", list({"k"}), ids, 1)).at(0).second.at(0));
       },
       delete_key,
       {name(0), value_text(0)}},
      {"xclaim then expiry",
       [](Store& store) {
         fill_stream_with_group(store, 2);
         const std::vector<StreamId> ids{entry_id(1)};
         std::vector<ClaimedEntry> claimed = *store.xclaim("k", "g", "d", ids, ClaimOptions{});
         return own_field(StreamEntry{claimed.at(0).id, claimed.at(0).fields.value()});
       },
       expire_key,
       {name(1), value_text(1)}},
      {"xautoclaim then delete",
       [](Store& store) {
         fill_stream_with_group(store, 1);
         return own_field(
             (*store.xautoclaim("k", "g", "d", 0, StreamId{}, std::nullopt)).claimed.at(0));
       },
       delete_key,
       {name(0), value_text(0)}},
      {"a clone of a stream, then the original deleted",
       [](Store& store) {
         fill_stream(store, "k", kLarge);
         clone_to_other(store);
         return ranged_field(store, "other", 7);
       },
       delete_key,
       {name(7), value_text(7)},
       0},
      {"a clone, then the original deleted",
       [](Store& store) {
         fill_hash(store, "k", kLarge);
         clone_to_other(store);
         return std::vector<Bytes>{**store.hget("other", name(9))};
       },
       delete_key,
       {value_text(9)},
       0},
  };
}

class EscapeTest : public StoreTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, CopiesOutliveTheValueAndTheSlabsGoWithTheLast) {
  const std::size_t before = ElementSlabs::live();
  std::vector<Bytes> taken = GetParam().take(store);
  GetParam().drop(store, clock);
  EXPECT_EQ(store.exists(list({"k"})), 0u);
  // What the store still holds keeps its own slabs: a clone's.
  const std::size_t held =
      before + (store.exists(list({"other"})) == 1 && store.with_key_space([](KeySpace& data) {
        return data.find("other")->value.slabs() != nullptr;
      }));
  EXPECT_EQ(texts(taken), GetParam().expected);
  EXPECT_EQ(ElementSlabs::live(), held + GetParam().kept);
  taken.clear();
  EXPECT_EQ(ElementSlabs::live(), held);
}

INSTANTIATE_TEST_SUITE_P(HandedOut, EscapeTest, ::testing::ValuesIn(escape_cases()),
                         [](const auto& info) {
                           std::string label = info.param.name;
                           for (char& c : label) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return label;
                         });

}  // namespace
}  // namespace halyard::store::testing

namespace halyard::store::testing {
namespace {

// Many blocks given back at once are not walked: the next make takes the one given back last,
// straight off the top of its size's list, and every slot is made again before the slabs take a
// new chunk.
TEST(GivenBackBlocks, TheLastGivenBackIsTakenFirstAndAllAreReusedBeforeANewChunk) {
  constexpr std::size_t kBlocks = 10'000;
  ElementSlabs* slabs = ElementSlabs::create(0);
  std::vector<Bytes> made;
  for (std::size_t n = 0; n < kBlocks; ++n) made.push_back(slabs->make(value_text(n)));
  const std::size_t chunks = slabs->chunk_count();
  const void* last = made.back().identity();
  made.clear();
  for (std::size_t n = 0; n < kBlocks; ++n) made.push_back(slabs->make(value_text(n)));
  EXPECT_EQ(made.front().identity(), last);
  EXPECT_EQ(slabs->chunk_count(), chunks);
  EXPECT_EQ(made.back().view(), value_text(kBlocks - 1));
  made.clear();
  slabs->begin_drop();
  slabs->end_drop();
}

}  // namespace
}  // namespace halyard::store::testing
