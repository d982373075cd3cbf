/*
 * Saves stores to a file, loads them back and checks what survives, what a failure leaves behind
 * and which error text it reports. Most tests fill one store, save it and restore into a second
 * store that runs on its own clock, so times to live must count from the load. Contents are
 * compared as snapshots, sorted first where hash maps decide the order. Other tests encode
 * hand-built snapshots to reach files with repeated or unordered items. The save failures come
 * from a hook that is asked for an error code at each step of replacing the file, or from real
 * links and folders.
 */
#include "halyard/src/persist/snapshot.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gtest/gtest.h"
#include "halyard/src/persist/encoder.h"
#include "halyard/tests/store/test_store.h"
#include "platform/fs/tests/temp_folder.h"

namespace halyard::persist {
namespace {

using namespace std::chrono_literals;
using store::Bytes;
using store::Store;
using store::testing::b;
using store::testing::ManualClock;

// The snapshot with every list that comes from a hash map sorted, so two snapshots of equal
// stores compare equal whatever their maps' seeds.
PersistableStore normalized(PersistableStore s) {
  const auto sort = [](auto& items) { std::sort(items.begin(), items.end()); };
  // Compares just the first part of each pair, which suffices where it is unique. For sorted sets
  // that part is the score, so members with equal scores would have no fixed order here; the tests
  // that compare them use distinct scores.
  const auto by_first = [](auto& items) {
    std::sort(items.begin(), items.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
  };
  for (auto& [key, entry] : s.entries) {
    // Lists are left alone, as their order is data. So is the order of stream entries, of which
    // only the fields are sorted.
    if (auto* hash = std::get_if<PersistableHash>(&entry.data)) sort(hash->fields);
    if (auto* set = std::get_if<PersistableSet>(&entry.data)) sort(set->members);
    if (auto* sorted = std::get_if<PersistableSortedSet>(&entry.data)) by_first(sorted->members);
    if (auto* stream = std::get_if<PersistableStream>(&entry.data)) {
      for (auto& [id, fields] : stream->entries) sort(fields);
      by_first(stream->groups);
      for (auto& [name, group] : stream->groups) {
        by_first(group.consumers);
        for (auto& [consumer, c] : group.consumers) {
          std::sort(c.pending.begin(), c.pending.end(), [](const auto& x, const auto& y) {
            return std::pair(x.first.ms, x.first.seq) < std::pair(y.first.ms, y.first.seq);
          });
        }
      }
    }
  }
  by_first(s.entries);
  sort(s.scripts);
  return s;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SnapshotTest : public ::testing::Test {
 protected:
  // Encodes the records directly, so a test can write what a live store would not hold, such as a
  // key twice. The temporary stream closes at the end of the statement, before any restore reads
  // the file.
  void write_file(const PersistableStore& snapshot) {
    std::ofstream(path, std::ios::binary) << encode_store(snapshot).value();
  }
  // An absent key also gives no deadline, so a test that expects none must check separately that
  // the key is there.
  store::Deadline deadline_of(const Store& s, std::string_view key) {
    return s.with_key_space_shared([&](const store::KeySpace& keys) {
      const auto* entry = keys.find(key);
      return entry == nullptr ? store::Deadline::none() : entry->expires_at;
    });
  }

  const platform::fs::TempFolder folder{"halyard-persist"};
  const std::filesystem::path dir = folder.path();
  const std::string path = folder.Path("data.bin");
  // Each clock is declared before the store that uses it, so it is destroyed after that store.
  ManualClock clock;
  Store original{clock.as_clock()};
  // Advanced apart from the first clock, to show that a restored deadline depends on the time of
  // the load alone.
  ManualClock later_clock;
  Store restored{later_clock.as_clock()};
};

TEST_F(SnapshotTest, EveryKindSurvivesASaveAndRestore) {
  // 1500.9 ms, of which 1400.9 remain after the 100 ms below. The snapshot keeps 1400.
  original.set("s", b("text\xff"), store::TimeToLive::from_parts(1, 500'900'000));
  ASSERT_TRUE(original.hset("h", std::vector<store::FieldAndValue>{{"f", "v"}, {"g", ""}}));
  ASSERT_TRUE(original.sadd("set", store::testing::list({"a", "b"})));
  ASSERT_TRUE(original.zadd("z", std::vector{std::pair(b("m"), 1.5), std::pair(b("n"), -2.0)}, {}));
  ASSERT_TRUE(original.rpush("l", store::testing::list({"head", "", "tail"})));
  ASSERT_TRUE(original.xadd("st", store::new_hash_value(), store::StreamId{5, 1}));
  store::HashValue fields = store::new_hash_value();
  fields.emplace(b("f"), b("1"));
  ASSERT_TRUE(original.xadd("st", std::move(fields), store::StreamId{7, 0}));
  ASSERT_TRUE(original.xgroup_create("st", "g", {0, 0}, false));
  const std::vector<Bytes> stream_keys = {b("st")};
  const std::vector<std::string> from_new = {">"};
  // A count of 1 delivers 5-1 and leaves 7-0 unread, so the group's position differs from the end
  // of the stream.
  ASSERT_TRUE(original.xreadgroup("g", "alice", stream_keys, from_new, 1));
  ASSERT_TRUE(original.hset("empty-hash", std::vector<store::FieldAndValue>{{"f", "v"}}));
  // Deletes the only field, so the comparison also covers a hash that has just been emptied.
  ASSERT_TRUE(original.hdel("empty-hash", store::testing::list({"f"})));
  original.with_scripts([](store::ScriptCache& scripts) { scripts.emplace("abc", "return 1"); });
  clock.advance(100ms);

  // Taken before the save with the clock at rest, so it has the same milliseconds left as the
  // file.
  const PersistableStore before = take_snapshot(original);
  ASSERT_TRUE(save_to_file(original, path));
  // Far more than the key's whole time to live: had the file kept an absolute deadline, "s" would
  // be gone after the restore.
  later_clock.advance(10h);
  ASSERT_TRUE(restore_snapshot(restored, path));

  EXPECT_EQ(normalized(take_snapshot(restored)), normalized(before));
  EXPECT_EQ(deadline_of(restored, "s").instant(), later_clock.now() + 1400ms);
  const auto pending = restored.xpending_range("st", "g", {0, 0}, store::StreamId::max(), 10,
                                               std::nullopt, std::nullopt);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  // The file holds no delivery time, so idleness starts again at the load, while the delivery
  // count is kept.
  EXPECT_EQ((*pending)[0].idle_ms, 0u);
  EXPECT_EQ((*pending)[0].delivery_count, 1u);
}

TEST_F(SnapshotTest, RestoredNamesAndShortStringsLieInTheKeyMapsSlabsAndALongStringOnTheHeap) {
  // One byte over the longest string the slabs take, so this value must lie on the heap while its
  // key's name does not.
  const std::string long_value(store::ElementSlabs::kLargestString + 1, 'l');
  ASSERT_TRUE(original.set("short", b("v"), store::TimeToLive::seconds(60)));
  ASSERT_TRUE(original.set("long", store::Bytes(long_value)));
  ASSERT_TRUE(original.rpush("list", store::testing::list({"e"})));
  ASSERT_TRUE(save_to_file(original, path));
  ASSERT_TRUE(restore_snapshot(restored, path));

  for (const char* key : {"short", "long", "list"})
    EXPECT_TRUE(store::testing::name_in_key_slabs(restored, key)) << key;
  EXPECT_TRUE(store::testing::value_in_key_slabs(restored, "short"));
  EXPECT_FALSE(store::testing::value_in_key_slabs(restored, "long"));
  EXPECT_EQ(store::testing::text(*restored.get("long")), long_value);
}

TEST_F(SnapshotTest, ALargeStreamIsRestoredWithItsEntriesTablesAndStringsInItsSlabs) {
  for (std::uint64_t n = 1; n <= store::kSlabElements; ++n) {
    store::HashValue fields = store::new_hash_value();
    fields.emplace(b("field-" + std::to_string(n)), b("value-" + std::to_string(n)));
    fields.emplace(b("f"), b(std::to_string(n)));
    ASSERT_TRUE(original.xadd("st", std::move(fields), store::StreamId{n, 0}));
  }
  // Starting after 3-0, the group hands up to five entries from 4-0 on to "c" and up to two of the
  // following ones to "d". The pending records are thus split between consumers, and the second
  // group has a position of its own.
  ASSERT_TRUE(original.xgroup_create("st", "g", {3, 0}, false));
  ASSERT_TRUE(original.xgroup_create("st", "later", {100, 0}, false));
  const std::vector<store::Bytes> key{b("st")};
  const std::vector<std::string> fresh{">"};
  ASSERT_TRUE(original.xreadgroup("g", "c", key, fresh, 5));
  ASSERT_TRUE(original.xreadgroup("g", "d", key, fresh, 2));
  ASSERT_TRUE(original.xreadgroup("later", "c", key, fresh, 1));
  const PersistableStore before = take_snapshot(original);
  ASSERT_TRUE(save_to_file(original, path));
  ASSERT_TRUE(restore_snapshot(restored, path));

  EXPECT_EQ(normalized(take_snapshot(restored)), normalized(before));
  restored.with_key_space([](store::KeySpace& keys) {
    const store::ValueData& value = keys.find("st")->value;
    // Stops the lambda before the loop below would call through a null pointer.
    ASSERT_NE(value.slabs(), nullptr);
    for (const auto& [id, fields] : value.as_stream()->entries) {
      // The field table is a block of its own, checked apart from the strings it refers to.
      EXPECT_TRUE(value.slabs()->holds(fields.block())) << id.to_text();
      for (const auto& [field, text] : fields) {
        EXPECT_TRUE(value.slabs()->holds(field)) << field.view();
        EXPECT_TRUE(value.slabs()->holds(text)) << text.view();
      }
    }
  });
}

TEST_F(SnapshotTest, ALargeStreamIsRestoredIntoOneChunkThatFitsItsEntriesTablesAndStrings) {
  // One field each, of strings whose slots take nearly what their heap blocks would, so that the
  // tables' slots do not fit in a chunk sized for the strings alone.
  const std::string padding(30, '.');
  for (std::uint64_t n = 1; n <= 4 * store::kSlabElements; ++n) {
    store::HashValue fields = store::new_hash_value();
    // One digit keeps every name and value at 32 bytes: a letter, the digit and 30 dots.
    const std::string number = std::to_string(n % 10);
    fields.emplace(b("f" + number + padding), b("v" + number + padding));
    ASSERT_TRUE(original.xadd("st", std::move(fields), store::StreamId{n, 0}));
  }
  ASSERT_TRUE(save_to_file(original, path));
  ASSERT_TRUE(restore_snapshot(restored, path));

  restored.with_key_space([](store::KeySpace& keys) {
    const store::ElementSlabs* slabs = keys.find("st")->value.slabs();
    ASSERT_NE(slabs, nullptr);
    // A second chunk would mean that the size worked out for the first was too small for
    // everything the stream needs.
    EXPECT_EQ(slabs->chunk_count(), 1u);
  });
}

TEST_F(SnapshotTest, TimesToLiveContinueFromTheLoadInWholeMilliseconds) {
  original.set("long", b("1"), store::TimeToLive::from_parts(1, 500'900'000));
  // Expires exactly when the clock reaches 5 ms, which already counts as passed.
  original.set("gone", b("3"), store::TimeToLive::milliseconds(5));
  original.set("forever", b("4"));
  clock.advance(5ms);
  // Set after the advance, so all of its 0.4 ms remain and are cut to 0 whole milliseconds.
  original.set("short", b("2"), store::TimeToLive::from_parts(0, 400'000));

  const PersistableStore snapshot = normalized(take_snapshot(original));
  // Sorted by key, the three are "forever", "long" and "short". For "long", 1500.9 less 5 ms is
  // 1495.9, cut to 1495.
  ASSERT_EQ(snapshot.entries.size(), 3u) << "a passed deadline is left out";
  EXPECT_EQ(snapshot.entries[0].second.ttl_remaining_ms, std::nullopt);
  EXPECT_EQ(snapshot.entries[1].second.ttl_remaining_ms, 1495u);
  EXPECT_EQ(snapshot.entries[2].second.ttl_remaining_ms, 0u);
  // Counts "gone" too, which has expired but still lies in the map.
  EXPECT_EQ(store::testing::raw_size(original), 4u) << "the snapshot removes nothing";

  ASSERT_TRUE(save_to_file(original, path));
  ASSERT_TRUE(restore_snapshot(restored, path));
  EXPECT_EQ(deadline_of(restored, "long").instant(), later_clock.now() + 1495ms);
  EXPECT_FALSE(deadline_of(restored, "short").is_set()) << "0 ms left reads as no time to live";
  EXPECT_EQ(store::testing::text(*restored.get("short")), "2");
  EXPECT_FALSE(restored.get("gone")->has_value());
}

TEST_F(SnapshotTest, RestoreReplacesEverythingAndLaterOccurrencesWin) {
  restored.set("old", b("x"));
  restored.with_scripts([](store::ScriptCache& scripts) { scripts.emplace("old", "return 0"); });
  PersistableStore file;
  file.entries.push_back({"k", {PersistableString{"first"}, std::nullopt}});
  file.entries.push_back({"k", {PersistableString{"second"}, std::nullopt}});
  // One member with two scores: the set must end with a single member at 3.0.
  file.entries.push_back({"z", {PersistableSortedSet{{{1.0, "m"}, {3.0, "m"}}}, std::nullopt}});
  PersistableStream stream;
  // The entries are out of order, and one names a field twice. The last id is below both entries,
  // and the restore must keep it as written rather than raise it to 9-0.
  stream.entries = {{{9, 0}, {}}, {{2, 0}, {{"f", "a"}, {"f", "b"}}}};
  stream.last_id = {1, 0};
  file.entries.push_back({"st", {stream, std::nullopt}});
  file.scripts = {{"n", "a"}, {"n", "b"}};
  write_file(file);

  ASSERT_TRUE(restore_snapshot(restored, path));
  // A restore replaces the contents instead of merging: neither the old key nor, below, the old
  // script remains.
  EXPECT_FALSE(restored.get("old")->has_value());
  EXPECT_EQ(store::testing::text(*restored.get("k")), "second");
  EXPECT_EQ(restored.zcard("z").value(), 1u);
  EXPECT_EQ(restored.zscore("z", "m").value(), 3.0);
  const auto entries = restored.xrange("st", {0, 0}, store::StreamId::max(), std::nullopt);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].id, (store::StreamId{2, 0}));
  EXPECT_EQ(store::testing::text((*entries)[0].fields.at("f")), "b");
  EXPECT_EQ(restored.stream_last_id("st"), (store::StreamId{1, 0}));
  restored.with_scripts_shared([](const store::ScriptCache& scripts) {
    EXPECT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts.at("n"), "b");
  });
}

TEST_F(SnapshotTest, ARepeatedKeyTakesTheTimeToLiveOfItsLastEntry) {
  PersistableStore file;
  // The three keys cover a time to live that is dropped, one that is gained and one that gets
  // shorter. In each, nothing of the first entry may carry over.
  file.entries.push_back({"timed-first", {PersistableString{"1"}, 5000}});
  file.entries.push_back({"timed-first", {PersistableString{"2"}, std::nullopt}});
  file.entries.push_back({"timed-last", {PersistableString{"3"}, std::nullopt}});
  file.entries.push_back({"timed-last", {PersistableString{"4"}, 7000}});
  file.entries.push_back({"timed-twice", {PersistableString{"5"}, 9000}});
  file.entries.push_back({"timed-twice", {PersistableString{"6"}, 2000}});
  write_file(file);
  later_clock.advance(1h);

  ASSERT_TRUE(restore_snapshot(restored, path));
  EXPECT_FALSE(deadline_of(restored, "timed-first").is_set());
  EXPECT_EQ(deadline_of(restored, "timed-last").instant(), later_clock.now() + 7000ms);
  EXPECT_EQ(deadline_of(restored, "timed-twice").instant(), later_clock.now() + 2000ms);
  EXPECT_EQ(store::testing::text(*restored.get("timed-twice")), "6");
}

TEST_F(SnapshotTest, LoadTellsMissingFilesFromBadOnes) {
  restored.set("kept", b("1"));
  // A missing file, or a missing folder on the way to it, is a success that leaves the store as it
  // was.
  EXPECT_TRUE(restore_snapshot(restored, (dir / "absent").string()));
  EXPECT_TRUE(restore_snapshot(restored, (dir / "no-dir" / "absent").string()));

  // A folder can be opened but not read as a file, which gives EISDIR instead of counting as
  // absent.
  auto from_dir = restore_snapshot(restored, dir.string());
  ASSERT_FALSE(from_dir);
  EXPECT_EQ(from_dir.error().message(), "IO error: " + std::system_category().message(EISDIR) +
                                            " (os error " + std::to_string(EISDIR) + ")");

  // Creates a file of no bytes. It exists, so the load tries to decode it and fails at the first
  // marker.
  std::ofstream(path, std::ios::binary).flush();
  auto from_empty = restore_snapshot(restored, path);
  ASSERT_FALSE(from_empty);
  EXPECT_EQ(from_empty.error().message(),
            "Deserialization error: IO error while reading marker: failed to fill whole buffer");
  EXPECT_EQ(read_all(path), "");
  // Holds after both kinds of outcome: neither a missing file nor a failed load may clear the
  // store.
  EXPECT_EQ(store::testing::text(*restored.get("kept")), "1");
}

// The form in which system errors are reported: the system's text, then its number, as in "(os
// error 2)" for ENOENT on Linux.
std::string os_text(int code) {
  return "IO error: " + std::system_category().message(code) + " (os error " +
         std::to_string(code) + ")";
}

TEST_F(SnapshotTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  using platform::fs::ReplaceStep;
  original.set("old", b("value"));
  ASSERT_TRUE(save_to_file(original, path));
  const std::string old_bytes = read_all(path);
  // Makes the new contents differ from the saved ones, so a file replaced in spite of the failure
  // would show.
  original.set("new", b(std::string(5000, 'n')));
  struct Case {
    ReplaceStep step;
    int fault;
    std::string text;
  };
  // One fault for each step up to the rename, until which the old file is still in place.
  // kWroteNothing is no system error, so its text carries no number.
  const Case cases[] = {
      {ReplaceStep::kCreate, EACCES, os_text(EACCES)},
      {ReplaceStep::kWrite, ENOSPC, os_text(ENOSPC)},
      {ReplaceStep::kWrite, platform::fs::kWroteNothing, "IO error: failed to write whole buffer"},
      {ReplaceStep::kSync, EIO, os_text(EIO)},
      {ReplaceStep::kClose, EDQUOT, os_text(EDQUOT)},
      {ReplaceStep::kOpenFolder, EMFILE, os_text(EMFILE)},
      {ReplaceStep::kRename, EXDEV, os_text(EXDEV)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The hook is asked at each step: 0 lets it go ahead, and any other value makes it fail with
    // that code.
    auto saved = save_to_file(original, path,
                              [&](ReplaceStep step) { return step == c.step ? c.fault : 0; });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), c.text);
    EXPECT_EQ(read_all(path), old_bytes);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
}

// The file is in place but not known to be on disk: the save reports the failure, and says so.
TEST_F(SnapshotTest, AFailedFolderFlushFailsTheSave) {
  using platform::fs::ReplaceStep;
  original.set("k", b("v"));
  auto saved = save_to_file(
      original, path, [](ReplaceStep step) { return step == ReplaceStep::kSyncFolder ? EIO : 0; });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(),
            os_text(EIO) + "; the new file is in place but may not be durable");
  // The folder is flushed after the rename, so the new bytes are already there even though the
  // save fails.
  EXPECT_EQ(read_all(path), encode_store(take_snapshot(original)).value());
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// A folder with write and search but no read permission: the save replaces the file there and
// succeeds, without the folder's flush.
TEST_F(SnapshotTest, AFolderThatMayNotBeReadIsSavedToWithoutItsFlush) {
  using platform::fs::ReplaceStep;
  std::ofstream(path, std::ios::binary) << "previous";
  original.set("k", b("v"));
  auto saved = save_to_file(original, path, [](ReplaceStep step) {
    // EACCES is the one tolerated here: EMFILE at this same step fails the save in the test of
    // failed saves.
    return step == ReplaceStep::kOpenFolder ? EACCES : 0;
  });
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(read_all(path), encode_store(take_snapshot(original)).value());
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(SnapshotTest, SavingReplacesTheFileAndALeftoverTemporaryFile) {
  original.set("k", b("v"));
  std::ofstream(path, std::ios::binary) << "previous";
  // Longer than the 18 bytes the new file needs, so writing over it without emptying it first
  // would leave a tail of x.
  std::ofstream(path + ".tmp", std::ios::binary) << std::string(100, 'x');
  ASSERT_TRUE(save_to_file(original, path));
  EXPECT_EQ(read_all(path), encode_store(take_snapshot(original)).value());
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A save does not create folders. Where a load takes a missing folder for no file, a save
  // reports ENOENT.
  auto missing_dir = save_to_file(original, (dir / "none" / "data.bin").string());
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().message(), os_text(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST_F(SnapshotTest, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough) {
  original.set("k", b("v"));
  std::ofstream(path, std::ios::binary) << "previous";
  const std::filesystem::path target = dir / "target";
  const std::filesystem::path missing_target = dir / "missing-target";
  std::ofstream(target, std::ios::binary) << "precious";
  // One link leads to a real file and one to nothing. Following the first would overwrite
  // "precious"; following the second would create its target.
  for (const auto& planted : {target, missing_target}) {
    SCOPED_TRACE(planted.filename().string());
    std::filesystem::create_symlink(planted, path + ".tmp");
    auto saved = save_to_file(original, path);
    ASSERT_FALSE(saved);
    // The error that opening with O_NOFOLLOW gives when the name is a link.
    EXPECT_EQ(saved.error().message(), os_text(ELOOP));
    EXPECT_EQ(read_all(path), "previous");
    EXPECT_EQ(read_all(target), "precious");
    EXPECT_FALSE(std::filesystem::exists(missing_target));
    // The next round also depends on this, as create_symlink throws if the name is still taken.
    EXPECT_FALSE(std::filesystem::is_symlink(path + ".tmp")) << "the failed save removes it";
  }
  ASSERT_TRUE(save_to_file(original, path)) << "the next save goes through";
  EXPECT_EQ(read_all(target), "precious");
}

TEST_F(SnapshotTest, AtLoadOnlyAMissingNameMeansNoFile) {
  // Each link names the other, so resolving either never ends and the system gives ELOOP.
  std::filesystem::create_symlink(dir / "loop-b", dir / "loop-a");
  std::filesystem::create_symlink(dir / "loop-a", dir / "loop-b");
  std::ofstream(dir / "plain", std::ios::binary) << "x";
  std::filesystem::create_directories(dir / "locked");
  std::ofstream(dir / "locked" / "data.bin", std::ios::binary) << "x";
  // Comes after the file inside is written, since nothing can be created in the folder once its
  // permissions are gone.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
  struct Case {
    std::string name;
    std::filesystem::path path;
    int code;  // 0: no file, the store is left as it is
  };
  std::vector<Case> cases = {
      {"missing", dir / "absent", 0},
      {"missing folder", dir / "no-dir" / "absent", 0},
      {"link loop", dir / "loop-a", ELOOP},
      {"name too long", dir / std::string(300, 'n'), ENAMETOOLONG},
      {"folder is a file", dir / "plain" / "data.bin", ENOTDIR},
  };
  // The superuser searches any folder.
  if (::geteuid() != 0)
    cases.push_back({"no search permission", dir / "locked" / "data.bin", EACCES});
  restored.set("kept", b("1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = restore_snapshot(restored, c.path.string());
    if (c.code == 0) {
      EXPECT_TRUE(loaded);
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message(), os_text(c.code));
    }
    // Checked after each case, so a store cleared by one of them is traced to it by name.
    EXPECT_EQ(store::testing::text(*restored.get("kept")), "1");
  }
  // Without its permissions, an ordinary user could not list the folder or delete the file in it.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace halyard::persist
