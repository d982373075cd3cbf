// A stream entry's stored fields: one table per entry, made in the stream's slabs once it has
// them (strings and table alike), on the heap before; a removed entry's table slot is taken by
// the next entry of its size; pairs read from a file keep a repeated field's last value.
#include "halyard/src/store/stream_fields.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halyard/tests/store/stream_test_support.h"

namespace halyard::store::testing {
namespace {

using TextFields = std::map<std::string, std::string>;

// emplace keeps the first of two equal fields, so a duplicate left in a table would show only in
// the table's size().
TextFields texts_of(const EntryFields& fields) {
  TextFields out;
  for (const auto& [field, value] : fields) out.emplace(field.to_string(), value.to_string());
  return out;
}

// Slabs of a test's own, given up as a value gives them up when it goes.
struct OwnSlabs {
  OwnSlabs() = default;
  // A copy would drop the same slabs a second time.
  OwnSlabs(const OwnSlabs&) = delete;
  OwnSlabs& operator=(const OwnSlabs&) = delete;
  ~OwnSlabs() {
    // Gives up the test's own hold in two steps. A table that still lies in the slabs keeps them
    // alive after this.
    slabs->begin_drop();
    slabs->end_drop();
  }
  ElementSlabs* slabs = ElementSlabs::create(0);
};

struct TextsCase {
  const char* name;
  std::vector<EntryFields::TextPair> pairs;
  TextFields expected;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the struct's raw
// bytes.
void PrintTo(const TextsCase& c, std::ostream* out) { *out << c.name; }

std::vector<EntryFields::TextPair> numbered_pairs(int count) {
  std::vector<EntryFields::TextPair> pairs;
  for (int n = 0; n < count; ++n) pairs.emplace_back("f" + std::to_string(n), "v");
  return pairs;
}

TextFields numbered_fields(int count) {
  TextFields fields;
  for (int n = 0; n < count; ++n) fields.emplace("f" + std::to_string(n), "v");
  return fields;
}

std::vector<TextsCase> texts_cases() {
  std::vector<EntryFields::TextPair> many = numbered_pairs(40);
  // Repeats a field in the middle of forty, so the earlier value must be found and replaced in a
  // larger table too.
  many.emplace_back("f7", "again");
  TextFields many_kept = numbered_fields(40);
  many_kept["f7"] = "again";
  return {
      {"no pairs", {}, {}},
      {"distinct fields", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "2"}}},
      {"a field given twice", {{"f", "a"}, {"g", "x"}, {"f", "b"}}, {{"f", "b"}, {"g", "x"}}},
      {"a field given three times", {{"f", "a"}, {"f", "b"}, {"f", "c"}}, {{"f", "c"}}},
      {"a field given twice among many", many, many_kept},
  };
}

class FromTexts : public ::testing::TestWithParam<TextsCase> {};

TEST_P(FromTexts, KeepEachFieldsLastValue) {
  OwnSlabs own;
  // Runs each case on the heap and in slabs. The cast gives both list elements one type, without
  // which the loop could not deduce the list.
  for (ElementSlabs* slabs : {static_cast<ElementSlabs*>(nullptr), own.slabs}) {
    const EntryFields fields = EntryFields::from_texts(GetParam().pairs, slabs);
    EXPECT_EQ(fields.size(), GetParam().expected.size());
    EXPECT_EQ(texts_of(fields), GetParam().expected);
    // A table is allocated exactly when there are fields, so no pairs means a null block.
    EXPECT_EQ(fields.block() == nullptr, GetParam().expected.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, FromTexts, ::testing::ValuesIn(texts_cases()),
                         [](const auto& info) {
                           std::string label = info.param.name;
                           for (char& c : label) {
                             // Test names may hold only letters, digits and underscores, so the
                             // spaces of the case names are replaced.
                             if (c == ' ') c = '_';
                           }
                           return label;
                         });

TEST(EntryFieldsInSlabs, ATableHoldsItsSlabsUntilItGoes) {
  const std::size_t before = ElementSlabs::live();
  // Declared outside the inner scope so that the table outlives the test's hold on the slabs. The
  // live count then stays one above before until reset destroys the table.
  std::optional<EntryFields> fields;
  {
    OwnSlabs own;
    // Empty strings have no block: only the table holds the slabs.
    const std::vector<EntryFields::TextPair> empty{{"", ""}};
    fields = EntryFields::from_texts(empty, own.slabs);
    EXPECT_TRUE(own.slabs->holds(fields->block()));
  }
  EXPECT_EQ(ElementSlabs::live(), before + 1);
  fields.reset();
  EXPECT_EQ(ElementSlabs::live(), before);
}

TEST(EntryFieldsInSlabs, ATableTooLargeForASlotIsOnTheHeapWithItsStringsInTheSlabs) {
  OwnSlabs own;
  ElementSlabs* slabs = own.slabs;
  const auto largest = static_cast<int>(EntryFields::kMostPairsInSlab);
  // The largest count still takes a slot and one pair more does not. Only the table moves to the
  // heap then; its strings stay in the slabs.
  const EntryFields fitting = EntryFields::from_texts(numbered_pairs(largest), slabs);
  EXPECT_TRUE(slabs->holds(fitting.block()));
  const EntryFields larger = EntryFields::from_texts(numbered_pairs(largest + 1), slabs);
  EXPECT_FALSE(slabs->holds(larger.block()));
  for (const auto& [field, value] : larger) {
    EXPECT_TRUE(slabs->holds(field)) << field.view();
    EXPECT_TRUE(slabs->holds(value)) << field.view();
  }
  EXPECT_EQ(texts_of(larger), numbered_fields(largest + 1));
}

TEST_F(StreamTest, AStoredEntryAndACopyOfItShareTheGivenStringsOnTheHeap) {
  const StreamFields given = fields({{"a", "1"}, {"b", "2"}});
  const EntryFields stored(given, nullptr);
  const EntryFields copy(stored);
  for (const EntryFields* fields : {&stored, &copy}) {
    for (const auto& [field, value] : *fields) {
      // Equal identities show that the strings are shared and not copied, while the blocks
      // compared below must differ, as each object has its own table.
      EXPECT_EQ(field.identity(), given.find(field)->first.identity());
      EXPECT_EQ(value.identity(), given.find(field)->second.identity());
    }
  }
  EXPECT_NE(copy.block(), stored.block());
  EXPECT_EQ(copy.to_fields(), given);
}

// Twice kSlabElements, so the stream is still above that number after a test removes one entry.
constexpr std::size_t kLarge = 2 * kSlabElements;

std::string padded(std::string text) {
  // Brings short texts up to 12 bytes, so n1 and a name with more digits have the same length.
  text.resize(12, '.');
  return text;
}

// Entries n = 1..count of two fields, {name: "n<n>", value: "v<n>"} padded to one length, so that
// every entry's table and strings take slots of one size each.
class StreamSlabsTest : public StreamTest {
 protected:
  void fill(std::string_view key, std::size_t count) {
    for (std::size_t n = 1; n <= count; ++n) add_numbered(key, n, n);
  }
  // n chooses the texts and ms the id, so the contents of a removed entry can be added again under
  // a new id.
  void add_numbered(std::string_view key, std::size_t n, std::uint64_t ms) {
    ASSERT_TRUE(store
                    .xadd(key,
                          fields({{"name", padded("n" + std::to_string(n))},
                                  {"value", padded("v" + std::to_string(n))}}),
                          StreamId{ms, 0})
                    .has_value());
  }
  // Where entry `ms`'s table lies, and its strings.
  std::vector<const void*> places(std::uint64_t ms) {
    // The addresses outlive the lock, so they may be compared but not followed. The table's block
    // comes first, then each field and its value. The stream read is always s.
    return store.with_key_space([&](KeySpace& data) {
      const EntryFields& fields = data.find("s")->value.as_stream()->entries.at(StreamId{ms, 0});
      std::vector<const void*> out{fields.block()};
      for (const auto& [field, value] : fields) {
        out.push_back(field.identity());
        out.push_back(value.identity());
      }
      return out;
    });
  }
  std::size_t reserved() {
    // Needs s to be large enough to have slabs, since the pointer is followed unchecked.
    return store.with_key_space(
        [](KeySpace& data) { return data.find("s")->value.slabs()->reserved_bytes(); });
  }
};

TEST_F(StreamSlabsTest, ALargeStreamsTablesLiveInItsSlabsAndASmallOnesOnTheHeap) {
  fill("s", kLarge);
  fill("small", kSlabElements / 4);
  store.with_key_space([](KeySpace& data) {
    const ValueData& large = data.find("s")->value;
    ASSERT_NE(large.slabs(), nullptr);
    for (const auto& [id, fields] : large.as_stream()->entries) {
      EXPECT_TRUE(large.slabs()->holds(fields.block())) << id.to_text();
    }
    EXPECT_EQ(data.find("small")->value.slabs(), nullptr);
  });
}

struct RemovalCase {
  const char* name;
  // Removes entry 1-0 of the stream "s" of kLarge entries, and no other.
  std::function<void(Store&)> remove;
};

void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class RemovedEntry : public StreamSlabsTest, public ::testing::WithParamInterface<RemovalCase> {};

// Adds an entry with the removed one's texts, so it asks for slots of the same sizes. It must get
// the very addresses just freed, and the reserved bytes must not grow.
TEST_P(RemovedEntry, ItsSlotsTakeTheNextEntryOfItsSize) {
  fill("s", kLarge);
  std::vector<const void*> removed = places(1);
  const std::size_t before = reserved();
  GetParam().remove(store);
  // Confirms that exactly one entry went, as further free slots would make the address check
  // unreliable.
  ASSERT_EQ(store.xlen("s"), kLarge - 1);
  // Stream ids must rise, so the new entry gets an id beyond the last one, kLarge.
  add_numbered("s", 1, 2 * kLarge);
  std::vector<const void*> taken = places(2 * kLarge);
  // The table's slot, and the strings' slots in some order.
  EXPECT_EQ(taken.front(), removed.front());
  // The tables were compared while still in front. Sorting then drops the order, since freed
  // string slots may be handed out in another one.
  std::sort(removed.begin(), removed.end());
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, removed);
  EXPECT_EQ(reserved(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, RemovedEntry,
    ::testing::Values(
        RemovalCase{"xdel",
                    [](Store& store) {
                      // A named object, because the span needs something in memory to point to.
                      const StreamId id{1, 0};
                      EXPECT_EQ(store.xdel("s", std::span(&id, 1)), 1u);
                    }},
        RemovalCase{"xtrim_maxlen",
                    [](Store& store) {
                      // Keeping the newest kLarge - 1 entries drops only the oldest, 1-0.
                      EXPECT_EQ(store.xtrim("s", StreamTrim{kLarge - 1, std::nullopt}), 1u);
                    }},
        RemovalCase{"xtrim_minid",
                    [](Store& store) {
                      // A minimum of 2-0 removes the ids below it, which is 1-0 alone.
                      EXPECT_EQ(store.xtrim("s", StreamTrim{std::nullopt, StreamId{2, 0}}), 1u);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halyard::store::testing
