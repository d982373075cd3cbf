/*
 * Writes archives with ArchiveWriter and reads them back with libzip's own reader, so the checks
 * rest on what another reader of the format sees. Archive turns a list of names and parts into
 * bytes, and ReadArchive turns bytes into ReadEntry values to compare. The last test drives the
 * writer directly, because it needs calls that are refused.
 */
#include <zip.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/zip/zip.h"

namespace platform::zip {
namespace {

// The -1 defaults are values that a successful read does not give, so a field left unset cannot
// pass for a real method or count.
struct ReadEntry {
  std::string name;
  std::string content;
  zip_int32_t method = -1;
  time_t mtime = 0;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  zip_int16_t extra_fields = -1;
};

// Opens `bytes` as an archive with the library's reader and gives every entry in order.
std::vector<ReadEntry> ReadArchive(const std::string& bytes) {
  std::vector<ReadEntry> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves ownership of the memory with the caller: `bytes` has to outlive the archive
  // handle.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  EXPECT_NE(source, nullptr);
  // ZIP_CHECKCONS makes the open fail when the local headers and the central directory disagree.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(archive, nullptr) << zip_error_strerror(&error);
  // A failed open does not take over the source, so it is freed here; after a successful one the
  // archive owns it.
  if (archive == nullptr) {
    zip_source_free(source);
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto at = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, at, 0, &stat);
    // The content is sized to the uncompressed length up front, so that zip_fread can fill it in
    // place.
    ReadEntry entry{stat.name, std::string(stat.size, '\0'), stat.comp_method};
    // The DOS time as the reader turns it into local time; compared against 1980-01-01 below.
    entry.mtime = stat.mtime;
    zip_file_get_external_attributes(archive, at, 0, &entry.opsys, &entry.attributes);
    // Both flags are needed because an entry can carry extra fields in its local header, in the
    // central directory or in both.
    entry.extra_fields = zip_file_extra_fields_count(archive, at, ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    zip_file_t* file = zip_fopen_index(archive, at, 0);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(zip_fread(file, entry.content.data(), entry.content.size()),
              static_cast<zip_int64_t>(entry.content.size()));
    zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

// The date goes through mktime because the DOS time has no zone and the reader takes it as local
// time. The month stays 0 for January, and -1 lets the library decide about daylight saving.
time_t LocalNewYear1980() {
  std::tm day{};
  day.tm_year = 80;
  day.tm_mday = 1;
  day.tm_isdst = -1;
  return std::mktime(&day);
}

// The views in `in` stay alive through Finish, as Add requires. On failure the result is an empty
// string, next to the recorded test failure.
std::string Archive(const std::vector<std::pair<std::string, std::vector<std::string_view>>>& in) {
  ArchiveWriter writer;
  for (const auto& [name, parts] : in) {
    auto added = writer.Add(name, parts);
    EXPECT_TRUE(added.has_value()) << added.error().message;
  }
  auto bytes = writer.Finish();
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
  return bytes.value_or("");
}

TEST(ArchiveWriterTest, EntriesComeBackInOrderAsDeflatePrivateFilesDated1980) {
  const std::string big(1 << 20, 'x');
  const std::string bytes = Archive({{"b.log", {"2026-03-12 line one\n", "line two\n"}},
                                     {"a.log", {big, "\n"}},
                                     {"empty.log", {}}});
  const auto entries = ReadArchive(bytes);
  ASSERT_EQ(entries.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"b.log", "2026-03-12 line one\nline two\n"}, {"a.log", big + "\n"}, {"empty.log", ""}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].content, expected[i].second);
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(entries[i].mtime, LocalNewYear1980());
    EXPECT_EQ(entries[i].opsys, ZIP_OPSYS_UNIX);
    // The mode sits in the upper 16 bits: 0100600 is 0x8180, which gives 0x81800000.
    EXPECT_EQ(entries[i].attributes, 0100600u << 16);
    EXPECT_EQ(entries[i].extra_fields, 0);
  }
  // The entry of 1 MiB of one repeated letter has to bring the whole archive below 10485 bytes.
  EXPECT_LT(bytes.size(), big.size() / 100) << "the content was not compressed";
}

TEST(ArchiveWriterTest, SameEntriesGiveTheSameBytes) {
  const auto make = [] { return Archive({{"x.log", {"one\n", "two\n"}}, {"y.log", {"three\n"}}}); };
  const std::string first = make();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(make(), first);
}

// A refused duplicate must neither replace the first content nor stop a later Finish, while a
// finished writer must refuse both calls.
TEST(ArchiveWriterTest, RefusalsLeaveTheWriterAsItWas) {
  ArchiveWriter writer;
  ASSERT_TRUE(writer.Add("a.log", {"kept\n"}).has_value());
  auto again = writer.Add("a.log", {"dropped\n"});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "add entry: File already exists");
  auto bytes = writer.Finish();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  const auto entries = ReadArchive(*bytes);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].content, "kept\n");

  auto late = writer.Add("b.log", {"late\n"});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message, "the archive is already finished");
  auto twice = writer.Finish();
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message, "the archive is already finished");
}

}  // namespace
}  // namespace platform::zip
