// A save writes the file straight from the live store: its bytes must be those of the snapshot
// records encoded, to the byte, for every kind and every header width.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halyard/src/persist/decoder.h"
#include "halyard/src/persist/encoder.h"
#include "halyard/src/persist/snapshot.h"
#include "halyard/tests/store/test_store.h"
#include "platform/fs/tests/temp_folder.h"

namespace halyard::persist {
namespace {

using namespace std::chrono_literals;
using store::Bytes;
using store::Store;
using store::testing::b;
using store::testing::ManualClock;

// Each byte is two hex digits and one separator, so the index moves by three. The last pair needs
// no trailing space: "92 90 90" is read at 0, 3 and 6. Empty text gives no bytes.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

class LiveEncodingTest : public ::testing::Test {
 protected:
  // Returns a value, so it can only EXPECT the save to succeed, not ASSERT it. Repeated calls in
  // one test save over the same path.
  std::string saved(const Store& s) {
    const std::string path = folder.Path("data.bin");
    EXPECT_TRUE(save_to_file(s, path));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  const platform::fs::TempFolder folder{"halyard-live"};
  // Stands still until a test advances it, which keeps the times to live in the expected bytes
  // exact.
  ManualClock clock;
};

TEST_F(LiveEncodingTest, OneKeyStoresSaveToTheirExactBytes) {
  struct Case {
    const char* name;
    std::function<void(Store&)> fill;
    std::string_view hex;
  };
  // The bytes are MessagePack: an array of entries and scripts, each entry a key beside its tagged
  // value and its milliseconds left, c0 for none. Names and values are arrays of integers, so "v"
  // is 91 76, while ff needs a cc marker. 1.5009 s is cut to 1500 ms, cd 05 dc. One key per store
  // keeps map order out of the expectation.
  const Case cases[] = {
      {"empty", [](Store&) {}, "92 90 90"},
      {"string", [](Store& s) { s.set("k", b("v")); },
       "92 91 92 91 6b 92 81 a6 53 74 72 69 6e 67 91 76 c0 90"},
      {"high byte with ttl",
       [](Store& s) { s.set("k", b("\xff"), store::TimeToLive::from_parts(1, 500'900'000)); },
       "92 91 92 91 6b 92 81 a6 53 74 72 69 6e 67 91 cc ff cd 05 dc 90"},
      {"sorted set",
       [](Store& s) { ASSERT_TRUE(s.zadd("z", std::vector{std::pair(b("a"), 1.5)}, {})); },
       "92 91 92 91 7a 92 81 a9 53 6f 72 74 65 64 53 65 74 91 91 92 cb 3f f8 00 00 00 00 00 00 "
       "91 61 c0 90"},
      {"hash",
       [](Store& s) {
         // A failed ASSERT leaves just this lambda; the loop still compares the bytes.
         ASSERT_TRUE(s.hset("h", std::vector<store::FieldAndValue>{{"f", "v"}}));
       },
       "92 91 92 91 68 92 81 a4 48 61 73 68 91 92 91 66 91 76 c0 90"},
      {"set", [](Store& s) { ASSERT_TRUE(s.sadd("s", store::testing::list({"m"}))); },
       "92 91 92 91 73 92 81 a3 53 65 74 91 91 6d c0 90"},
      {"list",
       [](Store& s) {
         ASSERT_TRUE(s.rpush("l", store::testing::list({"", "a"})));
       },
       "92 91 92 91 6c 92 81 a4 4c 69 73 74 92 90 91 61 c0 90"},
      {"stream with a group",
       [](Store& s) {
         // The group starts at 0-0, so reading with ">" delivers entry 5-1 to "c". That moves the
         // group's last id to 5-1 and leaves one pending record: the id and a delivery count of 1.
         store::HashValue fields = store::new_hash_value();
         fields.emplace(b("f"), b("1"));
         ASSERT_TRUE(s.xadd("x", std::move(fields), store::StreamId{5, 1}));
         ASSERT_TRUE(s.xgroup_create("x", "g", {0, 0}, false));
         const std::vector<Bytes> keys = {b("x")};
         const std::vector<std::string> from_new = {">"};
         ASSERT_TRUE(s.xreadgroup("g", "c", keys, from_new, 1));
       },
       "92 91 92 91 78 92 81 a6 53 74 72 65 61 6d 93 91 92 92 05 01 91 92 91 66 91 31 92 05 01 91 "
       "92 91 67 92 92 05 01 91 92 91 63 91 91 92 92 05 01 01 c0 90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s{clock.as_clock()};
    c.fill(s);
    EXPECT_EQ(saved(s), from_hex(c.hex));
  }
}

TEST_F(LiveEncodingTest, ASaveHasTheBytesOfItsSnapshotRecords) {
  // 15, 16 and 70,000 keys: each width of the key list's header, which a save writes last.
  for (const int count : {15, 16, 70000}) {
    SCOPED_TRACE(count);
    Store s{clock.as_clock()};
    for (int n = 0; n < count; ++n) {
      // 0x80 is the lowest byte that takes two bytes when encoded. The literal ends there so that
      // the digits do not join the escape.
      const std::string key = "key\x80" + std::to_string(n);
      switch (n % 7) {
        case 0:
          // Once the clock has moved 1 ms, key n has n ms left, up to 69,993, which passes through
          // integer widths up to 32 bits. Key 0 has expired by then.
          s.set(key, b(std::string(n % 300, '\xfe')), store::TimeToLive::milliseconds(n + 1));
          break;
        case 1:
          ASSERT_TRUE(s.hset(key, std::vector<store::FieldAndValue>{{"f", "1"}, {"g", ""}}));
          break;
        case 2:
          ASSERT_TRUE(s.sadd(key, store::testing::list({"a", "b", "c"})));
          break;
        case 3:
          ASSERT_TRUE(
              s.zadd(key, std::vector{std::pair(b("m"), -2.5), std::pair(b("n"), 1e300)}, {}));
          break;
        case 4:
          ASSERT_TRUE(s.rpush(key, store::testing::list({"x", "", "y"})));
          break;
        case 5: {
          for (std::uint64_t id = 1; id <= 3; ++id) {
            store::HashValue fields = store::new_hash_value();
            fields.emplace(b("f"), b(std::to_string(id)));
            ASSERT_TRUE(s.xadd(key, std::move(fields), store::StreamId{id, 0}));
          }
          ASSERT_TRUE(s.xgroup_create(key, "g", {0, 0}, false));
          const std::vector<Bytes> keys = {b(key)};
          const std::vector<std::string> from_new = {">"};
          // Reads two of the three entries, so the group's last id lies behind the stream's.
          ASSERT_TRUE(s.xreadgroup("g", "c", keys, from_new, 2));
          break;
        }
        default:
          s.set(key, b("gone"), store::TimeToLive::milliseconds(1));
          break;
      }
    }
    s.with_scripts([](store::ScriptCache& scripts) { scripts.emplace("abc", "return 1"); });
    // Expires key 0 and the keys with n % 7 == 6. Of 15 keys, 0, 6 and 13 drop out and 12 are
    // written, so the header cannot simply take the map's size.
    clock.advance(1ms);
    // Both sides walk the same maps at the same instant, so order and times agree without sorting.
    EXPECT_EQ(saved(s), encode_store(take_snapshot(s)).value());
  }
}

// Elements owed to lists are written as if pushed back at the end they left; the live store
// stays as it was.
TEST_F(LiveEncodingTest, OwedElementsAreWrittenIntoTheirLists) {
  Store s{clock.as_clock()};
  ASSERT_TRUE(s.rpush("l", store::testing::list({"a", "b"})));
  // The count is in seconds: 5000 ms less the 1001 ms advanced below leaves the 3999 expected.
  ASSERT_TRUE(s.expire("l", 5));
  s.set("str", b("v"));
  ASSERT_TRUE(s.rpush("expired", store::testing::list({"old"})));
  ASSERT_TRUE(s.expire("expired", 1));
  clock.advance(1001ms);
  // Elements are applied in array order, each at its own end: "gone" gets g1, then g0 in front. A
  // key holding a string drops its element, and an expired list counts as absent, so "new" starts
  // a list without a time to live.
  const OwedElement owed[] = {
      {b("l"), store::ListEnd::Left, b("h")},      {b("l"), store::ListEnd::Right, b("t")},
      {b("gone"), store::ListEnd::Right, b("g1")}, {b("gone"), store::ListEnd::Left, b("g0")},
      {b("str"), store::ListEnd::Left, b("lost")}, {b("expired"), store::ListEnd::Left, b("new")}};
  // Copied into a string because the view points into a temporary result.
  const std::string before(encode_snapshot(s).value().view());
  auto decoded = decode_store(encode_snapshot(s, owed).value().view());
  ASSERT_TRUE(decoded);
  std::sort(decoded->entries.begin(), decoded->entries.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  using Entries = std::vector<std::pair<ByteString, PersistableEntry>>;
  const auto list = [](std::vector<ByteString> elements) {
    return PersistableValueData(PersistableList{std::move(elements)});
  };
  EXPECT_EQ(decoded->entries, (Entries{{"expired", {list({"new"}), std::nullopt}},
                                       {"gone", {list({"g0", "g1"}), std::nullopt}},
                                       {"l", {list({"h", "a", "b", "t"}), 3999}},
                                       {"str", {PersistableString{"v"}, std::nullopt}}}));
  EXPECT_EQ(std::string(encode_snapshot(s).value().view()), before) << "the store is untouched";
}

}  // namespace
}  // namespace halyard::persist
