/*
 * Checks a cache that keeps each payload in a file named after its key. Set writes a JSON envelope
 * with the time, the lifetime in seconds and the payload in base64; Get gives the payload, an
 * empty optional for a miss, or an error when the file cannot be read. The cache takes its time
 * from now_, so the tests move the clock instead of sleeping. Damaged entries are placed by
 * WriteEntry, past Set.
 */
#include "confab/internal/core/filecache/filecache.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/fs/tests/temp_folder.h"

namespace confab::internal::core::filecache {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A fixed time lets the stored envelope be compared as exact text.
constexpr std::int64_t kStoredAt = 1700000000;

class FileCacheTest : public platform::fs::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The clock reads now_ at each call, so a later change of now_ reaches the cache already
    // built. The folder is not created here: the first Set that stores something does it.
    cache_ = std::make_unique<Cache>(Path("cache/schema"), [this] {
      return std::chrono::system_clock::time_point(seconds(now_.load()));
    });
  }
  std::string Entry(const std::string& key) const { return Path("cache/schema/" + key); }
  void WriteEntry(const std::string& key, const std::string& text) {
    std::filesystem::create_directories(Path("cache/schema"));
    std::ofstream(Entry(key), std::ios::binary) << text;
  }
  // Sorted because a folder is listed in no set order. Names with a leading dot are included, so a
  // leftover temporary file would show.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("cache/schema"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before the cache, and so destroyed after it, because the cache's clock reads it.
  std::atomic<std::int64_t> now_{kStoredAt};
  std::unique_ptr<Cache> cache_;
};

TEST_F(FileCacheTest, StoresAnEnvelopeAndReadsThePayloadBack) {
  // The length is given because the text holds a zero byte that would otherwise end it: 16 bytes
  // of JSON, the zero and 0xff make 18.
  const std::string payload("{\"fields\":[\"a\"]}\0\xff", 18);
  ASSERT_TRUE(cache_->Set("meeting_get_by_id", payload, seconds(60)));
  EXPECT_EQ(platform::fs::ReadFile(Entry("meeting_get_by_id")).value(),
            "{\"cached_at\":1700000000,\"ttl_seconds\":60,\"payload\":"
            "\"eyJmaWVsZHMiOlsiYSJdfQD/\"}");
  EXPECT_EQ(cache_->Get("meeting_get_by_id").value(), payload);
  struct stat status {};
  ASSERT_EQ(::stat(Path("cache/schema").c_str(), &status), 0);
  // The mask drops the file type and keeps the permission bits: the owner alone may enter the
  // folder or read the entry.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(Entry("meeting_get_by_id").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"meeting_get_by_id", "meeting_get_by_id.lock"}));
}

// The end itself is already stale: stored for 60 seconds, "k" is fresh at 59 and not at 60. A
// lifetime of 500 ms holds no whole second, so "short" is stale at once.
TEST_F(FileCacheTest, AnEntryIsFreshUntilItsLifetimeEnds) {
  ASSERT_TRUE(cache_->Set("k", "v", seconds(60)));
  ASSERT_TRUE(cache_->Set("short", "v", milliseconds(500)));
  const struct {
    const char* key;
    std::int64_t later;
    bool fresh;
  } cases[] = {
      {"k", 0, true}, {"k", 59, true}, {"k", 60, false}, {"short", 0, false}, {"absent", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " after " + std::to_string(c.later));
    now_ = kStoredAt + c.later;
    auto got = cache_->Get(c.key);
    // The outer result says that reading worked, the inner optional whether there is a fresh
    // value.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->has_value(), c.fresh);
  }
  EXPECT_TRUE(std::filesystem::exists(Entry("k"))) << "stale entries stay";
}

TEST_F(FileCacheTest, ANonPositiveLifetimeStoresNothing) {
  EXPECT_TRUE(cache_->Set("k", "v", seconds(0)));
  EXPECT_TRUE(cache_->Set("k", "v", seconds(-5)));
  // Set succeeds and returns before it would create even the folder.
  EXPECT_FALSE(std::filesystem::exists(Path("cache")));
}

TEST_F(FileCacheTest, InvalidKeysAreRefusedAndMissed) {
  for (const std::string& key : {std::string("a/b"), std::string(".hidden"), std::string(),
                                 std::string(201, 'k'), std::string("caf\xc3\xa9")}) {
    SCOPED_TRACE(key);
    auto stored = cache_->Set(key, "v", seconds(60));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().Message(), "filecache: invalid key");
    // A bad key is an error for Set but an ordinary miss for Get.
    EXPECT_EQ(cache_->Get(key).value(), std::nullopt);
  }
  // 200 characters is the longest key taken; 201 was refused above.
  EXPECT_TRUE(cache_->Set(std::string(200, 'k'), "v", seconds(60)));
  EXPECT_TRUE(cache_->Set("a.B_9-z", "v", seconds(60)));
}

TEST_F(FileCacheTest, MalformedEntriesAreMisses) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not JSON", "garbage"},
      {"not an object", "[1]"},
      {"wrong type", "{\"cached_at\":\"x\",\"ttl_seconds\":60,\"payload\":\"dg==\"}"},
      {"bad base64", "{\"cached_at\":1700000000,\"ttl_seconds\":60,\"payload\":\"*\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteEntry("k", c.text);
    auto got = cache_->Get("k");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::nullopt);
  }
  // 9223372036854775800 + 100 is 93 more than a signed 64-bit integer holds. The end stays at the
  // maximum instead of wrapping to a negative time, which would make the entry stale.
  WriteEntry("k", "{\"cached_at\":9223372036854775800,\"ttl_seconds\":100,\"payload\":\"dg==\"}");
  EXPECT_EQ(cache_->Get("k").value(), "v") << "an end beyond the integer range saturates";
}

TEST_F(FileCacheTest, AnUnreadableEntryIsAnError) {
  // A folder in the entry's place exists but cannot be read as a file, so Get reports it instead
  // of calling it a miss.
  std::filesystem::create_directories(Entry("k"));
  auto got = cache_->Get("k");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "filecache: read k: read " + Entry("k") + ": Is a directory");
}

TEST_F(FileCacheTest, AFailedWriteLeavesNoTemporaryFile) {
  // A file cannot be renamed onto a folder, so Set fails at its last step, when the temporary file
  // has already been written and must be removed.
  std::filesystem::create_directories(Entry("k") + "/inside");
  auto stored = cache_->Set("k", "v", seconds(60));
  ASSERT_FALSE(stored);
  const std::string& message = stored.error().Message();
  const std::string start = "filecache: rename " + Path("cache/schema/.filecache-tmp-");
  // The rest of the temporary name is not known beforehand, so the message is compared by its
  // start and its end.
  EXPECT_EQ(message.substr(0, start.size()), start) << message;
  EXPECT_TRUE(message.ends_with(" to " + Entry("k") + ": Is a directory")) << message;
  EXPECT_EQ(Names(), (std::vector<std::string>{"k", "k.lock"}));
}

}  // namespace
}  // namespace confab::internal::core::filecache
