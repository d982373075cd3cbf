/*
 * Pins the MessagePack form of a persisted store from both sides. The encoder tests compare its
 * output with exact bytes, the round trip sends a store with all six value kinds through
 * encode_store and decode_store, and the decoder tests feed hand-written bytes to decode_store
 * alone. Those show that the decoder accepts more forms than the encoder writes, and that bad
 * input fails with an exact error text. Byte strings are spelled as spaced hex and turned into raw
 * input by hex_bytes.
 */
#include <cmath>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "halyard/src/persist/decoder.h"
#include "halyard/src/persist/encoder.h"

namespace halyard::persist {
namespace {

// Collects digits in pairs and skips spaces wherever they stand, so "92 90" gives two bytes. A
// single digit left at the end is dropped without an error, so a mistyped case shows up only as a
// missing byte.
std::string hex_bytes(std::string_view hex) {
  std::string out;
  std::string digits;
  for (const char c : hex) {
    if (c == ' ') continue;
    digits.push_back(c);
    if (digits.size() == 2) {
      out.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

std::string encoded(const PersistableStore& store) {
  auto bytes = encode_store(store);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

PersistableStore one_key(std::string key, PersistableValueData data,
                         std::optional<std::uint64_t> ttl = std::nullopt) {
  PersistableStore store;
  store.entries.push_back({std::move(key), PersistableEntry{std::move(data), ttl}});
  return store;
}

// The store is an array of two, entries and then scripts. Key and value bytes are arrays of
// numbers, not MessagePack strings, so "k" is 91 6b. The value is a map of one from the variant's
// name to its content, followed by the time to live, here nil.
constexpr std::string_view kOneKey = "92 91 92 91 6b 92 81 a6 53 74 72 69 6e 67 91 76 c0 90";

TEST(EncoderTest, WritesTheExactBytesOfSmallStores) {
  struct Case {
    const char* name;
    PersistableStore store;
    std::string_view hex;
  };
  // Numbers take the shortest form that fits: 0xff is above 0x7f and needs the cc prefix, 1500 is
  // cd 05 dc, and 70000 is ce 00 01 11 70. Scores are the exception, since 2.0 stays a full
  // eight-byte double.
  const Case cases[] = {
      {"empty", {}, "92 90 90"},
      {"string", one_key("k", PersistableString{"v"}), kOneKey},
      {"high byte with ttl", one_key("k", PersistableString{"\xff"}, 1500),
       "92 91 92 91 6b 92 81 a6 53 74 72 69 6e 67 91 cc ff cd 05 dc 90"},
      {"sorted set", one_key("z", PersistableSortedSet{{{1.5, "a"}}}),
       "92 91 92 91 7a 92 81 a9 53 6f 72 74 65 64 53 65 74 91 91 92 cb 3f f8 00 00 00 00 00 00 "
       "91 61 c0 90"},
      {"integral score", one_key("z", PersistableSortedSet{{{2.0, "a"}}}),
       "92 91 92 91 7a 92 81 a9 53 6f 72 74 65 64 53 65 74 91 91 92 cb 40 00 00 00 00 00 00 00 "
       "91 61 c0 90"},
      {"list with index ttl sizes", one_key("l", PersistableList{{"", "a"}}, 70000),
       "92 91 92 91 6c 92 81 a4 4c 69 73 74 92 90 91 61 ce 00 01 11 70 90"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoded(c.store), hex_bytes(c.hex));
  }
}

TEST(EncoderTest, ArrayHeadersGrowAtSixteenElements) {
  // The key's header is at offset 3, after one byte each for the store, the entry list and the
  // pair. Fifteen elements still fit in the single byte 9f, while sixteen need dc and a two-byte
  // count.
  EXPECT_EQ(encoded(one_key(std::string(15, 'k'), PersistableString{})).substr(3, 1), "\x9f");
  EXPECT_EQ(encoded(one_key(std::string(16, 'k'), PersistableString{})).substr(3, 3),
            hex_bytes("dc 00 10"));
}

TEST(EncoderTest, ScriptNamesUseTheOneByteLengthForm) {
  PersistableStore store;
  store.scripts.push_back({std::string(40, 'a'), "return 1"});
  const std::string bytes = encoded(store);
  // Unlike keys, script names are real strings. Forty characters pass the 31 that a one-byte
  // header can hold, so d9 comes first and then the length, 0x28.
  EXPECT_EQ(bytes.substr(0, 5), hex_bytes("92 90 91 92 d9"));
  EXPECT_EQ(bytes[5], '\x28');
}

// Chooses values at the edges: a zero byte and bytes above 0x7f, an infinite score, a time to live
// of 0 and of the largest 64-bit number, an empty hash, a stream entry without fields and a
// consumer with nothing pending. A new value kind needs an entry here to be covered by the round
// trip.
PersistableStore every_kind() {
  PersistableStore store;
  // The explicit length of 4 keeps the bytes after the zero, where a plain literal would end.
  store.entries.push_back({"s", {PersistableString{std::string("a\0\x80\xff", 4)}, 12}});
  store.entries.push_back({"h", {PersistableHash{{{"f", "v"}, {"g", ""}}}, std::nullopt}});
  store.entries.push_back({"set", {PersistableSet{{"x", "y"}}, 0}});
  store.entries.push_back(
      {"z", {PersistableSortedSet{{{-0.5, "m"}, {INFINITY, "n"}}}, 1ull << 40}});
  PersistableStream stream;
  stream.entries = {{{1, 0}, {{"f", "1"}}}, {{5, 3}, {}}};
  stream.last_id = {5, 3};
  stream.groups = {{"g", {{1, 0}, {{"alice", {{{{1, 0}, 3}}}}, {"bob", {}}}}}};
  store.entries.push_back({"st", {std::move(stream), UINT64_MAX}});
  store.entries.push_back({"l", {PersistableList{{"head", std::string(300, 'q'), "tail"}}, 7}});
  store.entries.push_back({"empty-hash", {PersistableHash{}, std::nullopt}});
  store.scripts.push_back({"abc", "return 'ü'"});
  return store;
}

TEST(CodecTest, EveryKindSurvivesARoundTrip) {
  const PersistableStore store = every_kind();
  auto decoded = decode_store(encoded(store));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_EQ(*decoded, store);
}

PersistableStore decoded_ok(std::string_view hex) {
  auto decoded = decode_store(hex_bytes(hex));
  EXPECT_TRUE(decoded.has_value()) << decoded.error().message();
  // Falls back to an empty store, so a failed decode is reported and the remaining cases still
  // run.
  return decoded.value_or(PersistableStore{});
}

TEST(DecoderTest, AcceptsOtherEncodingsOfTheSameStore) {
  const PersistableStore expected = one_key("k", PersistableString{"v"});
  struct Case {
    const char* name;
    std::string_view hex;
  };
  // Reading stops after one complete store, so trailing bytes do not matter. A variant may be
  // named by string, by bin or by index, with String at 0. Structs may come as arrays or as maps,
  // with fields in either order, and a map that leaves out the time to live means the same as nil.
  const Case cases[] = {
      {"as written", kOneKey},
      {"trailing bytes", "92 91 92 91 6b 92 81 a6 53 74 72 69 6e 67 91 76 c0 90 c1 ff 00"},
      {"wide array and number forms",
       "dc 00 02 dd 00 00 00 01 92 91 cd 00 6b 92 81 a6 53 74 72 69 6e 67 91 d0 76 c0 90"},
      {"key as bin", "92 91 92 c4 01 6b 92 81 a6 53 74 72 69 6e 67 91 76 c0 90"},
      {"variant by index", "92 91 92 91 6b 92 81 00 91 76 c0 90"},
      {"variant name as bin", "92 91 92 91 6b 92 81 c4 06 53 74 72 69 6e 67 91 76 c0 90"},
      {"entry as map of names",
       "92 91 92 91 6b 82 a4 64 61 74 61 81 a6 53 74 72 69 6e 67 91 76 b0 74 74 6c 5f 72 65 6d "
       "61 69 6e 69 6e 67 5f 6d 73 c0 90"},
      {"entry as map with data only",
       "92 91 92 91 6b 81 a4 64 61 74 61 81 a6 53 74 72 69 6e 67 91 76 90"},
      {"entry map with unknown key skipped",
       "92 91 92 91 6b 82 a1 78 92 91 01 a2 6f 6b a4 64 61 74 61 81 a6 53 74 72 69 6e 67 91 76 90"},
      {"entry map by position, reversed",
       "92 91 92 91 6b 82 01 c0 00 81 a6 53 74 72 69 6e 67 91 76 90"},
      {"store as map",
       "82 a7 73 63 72 69 70 74 73 90 a7 65 6e 74 72 69 65 73 91 92 91 6b 92 81 00 91 76 c0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decoded_ok(c.hex), expected);
  }
}

TEST(DecoderTest, SkipsAMapKeyOfAnyKindThatNamesNoFieldWithItsValue) {
  const PersistableStore expected = one_key("k", PersistableString{"v"});
  struct Case {
    const char* name;
    std::string_view key;
  };
  // An entry has two fields, at positions 0 and 1, so 2 is the first position that names none. The
  // map used as a key holds the name `data` inside it, which must be skipped with the key and not
  // taken for the field.
  const Case cases[] = {
      {"negative integer", "ff"},
      {"wide negative integer", "d3 80 00 00 00 00 00 00 00"},
      {"position past the fields", "02"},
      {"huge position", "cf ff ff ff ff ff ff ff ff"},
      {"float", "cb 3f f8 00 00 00 00 00 00"},
      {"float 32", "ca 3f c0 00 00"},
      {"nil", "c0"},
      {"boolean", "c3"},
      {"array", "92 01 a1 78"},
      {"map", "81 a4 64 61 74 61 01"},
      {"extension", "d4 01 00"},
      {"unknown name", "a1 78"},
      {"unknown name as bin", "c4 01 78"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The entry as a map: the key with a nested value, then `data`.
    const std::string hex = "92 91 92 91 6b 82 " + std::string(c.key) +
                            " 92 c0 81 01 02 a4 64 61 74 61 81 a6 53 74 72 69 6e 67 91 76 90";
    // If the decoder skipped only part of the nested value, it would take the rest for the next
    // key and miss `data`, so equality also proves that it stopped at the right byte.
    EXPECT_EQ(decoded_ok(hex), expected);
  }
}

TEST(DecoderTest, ReadsScoresAndCountsInAnyNumberForm) {
  const PersistableStore store = decoded_ok(
      "92 91 92 91 7a 92 81 03 91 93 92 05 91 61 92 ff 91 62 92 ca 3f c0 00 00 91 63 cf 00 00 00 "
      "00 00 00 00 09 90");
  ASSERT_EQ(store.entries.size(), 1u);
  const auto& sorted = std::get<PersistableSortedSet>(store.entries[0].second.data);
  // The scores arrive as the small integers 5 and -1 and as a 32-bit float. 1.5 is exact in that
  // float, so comparing doubles for equality is sound.
  EXPECT_EQ(sorted.members,
            (std::vector<std::pair<double, ByteString>>{{5.0, "a"}, {-1.0, "b"}, {1.5, "c"}}));
  EXPECT_EQ(store.entries[0].second.ttl_remaining_ms, 9u);
}

// Wraps one entry in a store with the key "k" and no scripts. Cases that break the outer levels or
// cut the file short spell out all their bytes instead.
std::string entry_with(std::string_view value_hex) {
  return "92 91 92 91 6b " + std::string(value_hex) + " 90";
}

TEST(DecoderTest, RejectsMalformedInputWithItsOwnText) {
  struct Case {
    const char* name;
    // Owns its text because entry_with returns a temporary, which a string_view would outlive.
    std::string hex;
    std::string text;
  };
  // Input that ends where a value should begin fails on the marker; input that ends inside a
  // length or a body fails on data. Too few elements report the number found, too many report the
  // number expected. In UTF-8 errors the index counts the valid bytes before the fault: in 61 e2
  // 82 41 the bad sequence starts at 1 and has two bytes. A variant name is not checked that
  // strictly, and its bad byte shows as a replacement character.
  const Case cases[] = {
      {"empty file", "", "IO error while reading marker: failed to fill whole buffer"},
      {"cut inside a value", "92 91 92 91 6b 92 81 a6 53 74 72",
       "IO error while reading data: failed to fill whole buffer"},
      {"cut inside a length", "dc 00", "IO error while reading data: failed to fill whole buffer"},
      {"cut before a value", "92 91", "IO error while reading marker: failed to fill whole buffer"},
      {"reserved marker", "c1", "wrong msgpack marker Reserved"},
      {"store too short", "91 90",
       "invalid length 1, expected struct PersistableStore with 2 elements"},
      {"store too long", "93 90 90 90", "array had incorrect length, expected 2"},
      {"entry too short", entry_with("91 81 00 91 76"),
       "invalid length 1, expected struct PersistableEntry with 2 elements"},
      {"entry too long", entry_with("93 81 00 91 76 c0 c0"),
       "array had incorrect length, expected 2"},
      {"pair too short", "92 91 91 91 6b 90", "invalid length 1, expected a tuple of size 2"},
      {"pair too long", "92 91 93 91 6b 92 81 00 91 76 c0 c0 90",
       "array had incorrect length, expected 2"},
      {"missing data", entry_with("81 01 c0"), "missing field `data`"},
      {"duplicate data", entry_with("82 a4 64 61 74 61 81 00 90 a4 64 61 74 61 81 00 90"),
       "duplicate field `data`"},
      {"variant map of two", entry_with("92 82 00 90 01 90 c0"),
       "array had incorrect length, expected 2"},
      {"lower-case variant", entry_with("92 81 a6 73 74 72 69 6e 67 91 76 c0"),
       "unknown variant `string`, expected one of `String`, `Hash`, `Set`, `SortedSet`, "
       "`Stream`, `List`"},
      {"invalid utf-8 variant", entry_with("92 81 a2 41 ff 90 c0"),
       "unknown variant `A\xef\xbf\xbd`, expected one of `String`, `Hash`, `Set`, `SortedSet`, "
       "`Stream`, `List`"},
      {"variant index 6", entry_with("92 81 06 90 c0"),
       "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {"bare variant name", entry_with("92 a6 53 74 72 69 6e 67 c0"),
       "invalid type: unit variant, expected newtype variant"},
      {"byte above 255", entry_with("92 81 00 91 cd 01 2c c0"),
       "invalid value: integer `300`, expected u8"},
      {"negative ttl", entry_with("92 81 00 90 ff"), "invalid value: integer `-1`, expected u64"},
      {"entry as a string", entry_with("a1 78"),
       "invalid type: string, expected struct PersistableEntry"},
      {"value as an array", entry_with("92 90 c0"),
       "invalid type: sequence, expected enum PersistableValueData"},
      {"entries as a map", "92 80 90", "invalid type: map, expected a sequence"},
      {"script name invalid utf-8", "92 90 91 92 a2 61 ff a0",
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"script source cut utf-8", "92 90 91 92 a0 a3 61 62 e2",
       "string found to be invalid utf8: incomplete utf-8 byte sequence from index 2"},
      {"script name stray byte at the end", "92 90 91 92 a2 61 80 a0",
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"script name misfit after two bytes", "92 90 91 92 a4 61 e2 82 41 a0",
       "string found to be invalid utf8: invalid utf-8 sequence of 2 bytes from index 1"},
      {"script source cut after two bytes", "92 90 91 92 a0 a3 61 e2 82",
       "string found to be invalid utf8: incomplete utf-8 byte sequence from index 1"},
      {"sorted set too short", entry_with("92 81 03 90 c0"),
       "invalid length 0, expected struct PersistableSortedSet with 1 element"},
      {"stream too short", entry_with("92 81 04 92 90 92 00 00 c0"),
       "invalid length 2, expected struct PersistableStream with 3 elements"},
      {"group too short", entry_with("92 81 04 93 90 92 00 00 91 92 91 67 91 92 00 00 c0"),
       "invalid length 1, expected struct PersistableConsumerGroup with 2 elements"},
      {"consumer too short",
       entry_with("92 81 04 93 90 92 00 00 91 92 91 67 92 92 00 00 91 92 91 63 90 c0"),
       "invalid length 0, expected struct PersistableConsumer with 1 element"},
      {"huge length with little data", "92 dd ff ff ff ff 92",
       "IO error while reading marker: failed to fill whole buffer"},
      {"huge string", "92 90 91 92 db ff ff ff ff",
       "IO error while reading data: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_store(hex_bytes(c.hex));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind(), PersistError::Kind::Deserialization);
    EXPECT_EQ(decoded.error().message(), "Deserialization error: " + c.text);
  }
}

TEST(DecoderTest, StopsDeepNestingAtTheLimit) {
  // The skipped value of an unknown key sits inside four levels (store, key list, key pair,
  // entry map), so 1019 more arrays reach the limit of 1023 and one more passes it.
  const std::string prefix = hex_bytes("92 91 92 91 6b 82 a1 78");
  const std::string rest = hex_bytes("a4 64 61 74 61 81 00 91 76 90");
  // The empty array at the end is a level too: 4 + 1018 + 1 makes 1023, which passes, and one more
  // array makes 1024. The valid rest after it shows that decoding goes on normally once the deep
  // value is skipped.
  EXPECT_TRUE(decode_store(prefix + std::string(1018, '\x91') + '\x90' + rest).has_value());
  const std::string beyond = prefix + std::string(1019, '\x91') + '\x90' + rest;
  auto decoded = decode_store(beyond);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().message(), "Deserialization error: depth limit exceeded");
}

}  // namespace
}  // namespace halyard::persist
