// XADD on a stream whose last_id lies below its last entry, as a data file may hold it: new ids
// are measured against the greater of the two, and a refused id changes nothing.
#include "halyard/tests/store/stream_test_support.h"

namespace halyard::store::testing {
namespace {

constexpr char kIdNotAboveTop[] =
    "ERR The ID specified in XADD is equal or smaller than the target stream top item";

class StreamTopTest : public StreamTest {
 protected:
  // Stream s holding 3-0 and 5-0 {f: old} with last_id 2-0.
  StreamTopTest() {
    // The state goes straight into the key space because XADD raises last_id to each id it adds,
    // so adding 3-0 and 5-0 that way could not leave last_id at 2-0.
    store.with_key_space([](KeySpace& data) {
      Entry entry = Entry::new_stream();
      StreamValue& stream = *entry.value.as_stream();
      for (const StreamId id : {StreamId{3, 0}, StreamId{5, 0}}) {
        StreamFields old = new_hash_value();
        old.insert_or_assign(Bytes("f"), Bytes("old"));
        stream.entries.emplace(id, EntryFields(old, nullptr));
      }
      stream.last_id = StreamId{2, 0};
      data.put("s", std::move(entry));
    });
  }

  // Reads the whole id range as (id, value of f) pairs; at("f") needs each entry to have that
  // field, so tests here add entries with f only.
  std::vector<std::pair<std::string, std::string>> log() {
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<StreamEntry> entries =
        store.xrange("s", StreamId{}, StreamId::max(), {}).value();
    for (const StreamEntry& entry : entries)
      out.emplace_back(entry.id.to_text(), entry.fields.at("f").to_string());
    return out;
  }
};

TEST_F(StreamTopTest, AnExplicitIdAtOrBelowTheLastEntryIsRefusedAndChangesNothing) {
  // The ids run from the last entry down to zero. The first four lie above last_id 2-0, so a check
  // against last_id alone would let them in; the last two lie at or below both bounds.
  const StreamId refused[] = {{5, 0}, {4, 9}, {3, 0}, {2, 1}, {2, 0}, {0, 0}};
  for (const StreamId id : refused) {
    SCOPED_TRACE(id.to_text());
    auto added = store.xadd("s", fields({{"f", "new"}}), id);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().message(), kIdNotAboveTop);
    EXPECT_EQ(log(),
              (std::vector<std::pair<std::string, std::string>>{{"3-0", "old"}, {"5-0", "old"}}));
    EXPECT_EQ(store.stream_last_id("s"), (StreamId{2, 0})) << "last_id stays as loaded";
  }
}

TEST_F(StreamTopTest, AnExplicitIdAboveTheLastEntryIsAdded) {
  // 5-1 is the smallest id above 5-0, so one step past the top is enough.
  EXPECT_EQ(store.xadd("s", fields({{"f", "new"}}), StreamId{5, 1}).value(), (StreamId{5, 1}));
  // A successful add brings last_id level with the entries again.
  EXPECT_EQ(store.stream_last_id("s"), (StreamId{5, 1}));
  EXPECT_EQ(log().back(), (std::pair<std::string, std::string>{"5-1", "new"}));
}

TEST_F(StreamTopTest, AnAutomaticIdFollowsTheLastEntry) {
  *wall_ms = 4;  // the wall clock lies between last_id and the last entry
  // Clock 4 is past last_id's 2 but behind the entry's 5, so the id keeps 5 and takes the next
  // sequence number; measured against last_id alone it would be 4-0.
  EXPECT_EQ(store.xadd("s", fields({{"f", "new"}}), std::nullopt).value(), (StreamId{5, 1}));
  *wall_ms = 9;
  // Clock 9 is now past the top 5-1, so the time is used and the sequence starts at 0.
  EXPECT_EQ(store.xadd("s", fields({{"f", "new"}}), std::nullopt).value(), (StreamId{9, 0}));
  EXPECT_EQ(log().size(), 4u);
}

TEST_F(StreamTopTest, ALastIdAboveTheEntriesStillRules) {
  // With 5-0 gone the last entry is 3-0, and raising last_id to 8-0 by hand makes last_id the top.
  EXPECT_EQ(store.xdel("s", std::vector<StreamId>{{5, 0}}).value(), 1u);
  store.with_key_space([](KeySpace& data) {
    data.find("s")->value.as_stream()->last_id = StreamId{8, 0};
  });
  EXPECT_EQ(store.xadd("s", fields({{"f", "new"}}), StreamId{8, 0}).error().message(),
            kIdNotAboveTop);
  *wall_ms = 1;
  // Clock 1 is behind 8, so the automatic id is the top's successor, 8-1.
  EXPECT_EQ(store.xadd("s", fields({{"f", "new"}}), std::nullopt).value(), (StreamId{8, 1}));
}

TEST(StreamTopId, IsTheGreaterOfLastIdAndTheLastEntry) {
  StreamValue stream;
  EXPECT_EQ(stream_top_id(stream), (StreamId{0, 0}));
  stream.last_id = StreamId{4, 0};
  EXPECT_EQ(stream_top_id(stream), (StreamId{4, 0}));
  // Only the entry's id matters to the top, so its fields may be empty.
  stream.entries.emplace(StreamId{6, 2}, EntryFields());
  EXPECT_EQ(stream_top_id(stream), (StreamId{6, 2}));
  stream.last_id = StreamId{7, 0};
  EXPECT_EQ(stream_top_id(stream), (StreamId{7, 0}));
}

}  // namespace
}  // namespace halyard::store::testing
