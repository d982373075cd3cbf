/*
 * Maps a command name to the function that runs it, through an index worked out at compile time.
 * by_length regroups the rows of kCommands by name length and packs each name into two 64-bit
 * words; find_pipeline_command brings the caller's name into the same form and compares it with
 * the names of equal length. A name without a row gives nullptr, which run_pipeline_command turns
 * into the failure made by unknown_pipeline_command. A new command needs only a row here, as the
 * index takes its sizes from the table.
 */
#include "halyard/src/pipeline/dispatch.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "halyard/src/lib/result_objects.h"
#include "halyard/src/pipeline/commands.h"

namespace halyard::pipeline {

namespace {

using store::Store;

// The name views a string literal, so it stays valid for the life of the process.
struct CommandRow {
  std::string_view name;
  CommandHandler handler;
};

// Every command a batch may run, by family.
constexpr auto kCommands = std::to_array<CommandRow>({
    {"get", key_command<&Store::get, lib::optional_bytes_object>},
    {"set", set_command},
    {"setex", setex_command},
    {"ttl", key_command<&Store::ttl, lib::int_object>},
    {"keys", keys_pattern_command},
    {"mget", keys_command<&Store::mget, lib::optional_bytes_list>},
    {"delete", delete_command},
    {"exists", keys_command<&Store::exists, lib::count_object>},
    {"expire", expire_command},
    {"hset", hset_command},
    {"hget", key_and_bytes_command<&Store::hget, lib::optional_bytes_object>},
    {"hdel", key_and_rest_command<&Store::hdel, lib::count_object>},
    {"hvals", key_command<&Store::hvals, lib::bytes_list>},
    {"hgetall", key_command<&Store::hgetall, lib::bytes_dict>},
    {"hexists", key_and_bytes_command<&Store::hexists, lib::bool_object>},
    {"hincrby", hincrby_command},
    {"sadd", key_and_rest_command<&Store::sadd, lib::count_object>},
    {"srem", key_and_rest_command<&Store::srem, lib::count_object>},
    {"smembers", key_command<&Store::smembers, lib::bytes_set>},
    {"sismember", key_and_bytes_command<&Store::sismember, lib::bool_object>},
    {"zadd", zadd_command},
    {"zrem", key_and_rest_command<&Store::zrem, lib::count_object>},
    {"zrange", zrange_command},
    {"zrangebyscore", zrangebyscore_command},
    {"zrangestore", zrangestore_command},
    {"zremrangebyscore", score_range_command<&Store::zremrangebyscore, lib::count_object>},
    {"zcard", key_command<&Store::zcard, lib::count_object>},
    {"zscore", key_and_bytes_command<&Store::zscore, lib::optional_float_object>},
    {"zcount", score_range_command<&Store::zcount, lib::count_object>},
    {"lpush", key_and_rest_command<&Store::lpush, lib::count_object>},
    {"rpush", key_and_rest_command<&Store::rpush, lib::count_object>},
    {"lpop", lpop_command},
    {"rpop", rpop_command},
    {"lrange", lrange_command},
    {"llen", key_command<&Store::llen, lib::count_object>},
    {"lindex", lindex_command},
    {"linsert", linsert_command},
    {"lrem", lrem_command},
    {"lset", lset_command},
    {"ltrim", ltrim_command},
    {"lmove", lmove_command},
    {"rpoplpush", rpoplpush_command},
    {"xadd", xadd_command},
    {"xlen", key_command<&Store::xlen, lib::count_object>},
    {"xdel", xdel_command},
    {"xtrim", xtrim_command},
    {"xrange", xrange_command},
    {"xread", xread_command},
    {"xgroup_create", xgroup_create_command},
    {"xgroup_destroy", xgroup_destroy_command},
    {"xreadgroup", xreadgroup_command},
    {"xack", xack_command},
    {"xautoclaim", xautoclaim_command},
    {"xclaim", xclaim_command},
    {"xpending", xpending_command},
    {"xpending_range", xpending_range_command},
    {"xinfo_groups", xinfo_groups_command},
    {"xinfo_consumers", xinfo_consumers_command},
    {"eval", eval_command},
    {"evalsha", evalsha_command},
    {"script_load", script_load_command},
    {"script_exists", script_exists_command},
    {"publish", publish_command},
});

// The length of "zremrangebyscore". A longer name needs more than a larger number here: the words
// come from a division by 8, and find_pipeline_command compares exactly two of them.
constexpr std::size_t kLongestName = 16;

// A name's bytes, zero-filled to the longest length and read as two machine words, as a copy of
// the bytes into them would lay them out: two candidates compare in two word comparisons.
using PaddedName = std::array<std::uint64_t, kLongestName / 8>;

// Shifts stand in for memcpy, which cannot run in a constant expression. On a little-endian
// machine "get" (0x67, 0x65, 0x74) gives words[0] = 0x746567 and words[1] = 0.
constexpr PaddedName padded(std::string_view name) {
  PaddedName words{};
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Must match the byte order that the memcpy in find_pipeline_command produces, or no name
    // would be found.
    const std::size_t place = std::endian::native == std::endian::little ? i % 8 : 7 - i % 8;
    words[i / 8] |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * place);
  }
  return words;
}

// The rows grouped by the length of their names: the rows of length n are at positions
// first[n] to first[n + 1] - 1 of `names` and `handlers`. A name's length picks its few
// candidates, so no hashing is needed and a name of any other length is refused without
// comparing bytes.
struct ByLength {
  std::array<PaddedName, kCommands.size()> names{};
  std::array<CommandHandler, kCommands.size()> handlers{};
  // One entry more than the lengths 0 to 16, so that first[n + 1] exists for the longest name too.
  // The uint8_t positions limit the table to 255 rows.
  std::array<std::uint8_t, kLongestName + 2> first{};
};

// A counting sort: count the names of each length, sum the counts into start positions, then place
// the rows. Rows of equal length keep their table order.
constexpr ByLength by_length() {
  ByLength index;
  for (const CommandRow& row : kCommands) {
    // Reaching this throw during constant evaluation stops the build, so a row with an unusable
    // name cannot get into the program.
    if (row.name.empty() || row.name.size() > kLongestName) throw "a name of a length not held";
    // Counted one place up, so that the sums below leave in first[n] the number of names shorter
    // than n. The three names of length 3 are the shortest, which gives first[3] = 0 and first[4]
    // = 3.
    ++index.first[row.name.size() + 1];
  }
  for (std::size_t n = 1; n < index.first.size(); ++n) index.first[n] += index.first[n - 1];
  // A separate cursor for each length moves on as rows are placed, while `first` keeps the starts
  // that lookups need.
  std::array<std::uint8_t, kLongestName + 2> next = index.first;
  for (const CommandRow& row : kCommands) {
    const std::size_t position = next[row.name.size()]++;
    index.names[position] = padded(row.name);
    index.handlers[position] = row.handler;
  }
  return index;
}

constexpr ByLength kByLength = by_length();

}  // namespace

CommandHandler find_pipeline_command(std::string_view name) {
  // Keeps the copy below within the 16 bytes of `key` and the index size() + 1 within `first`.
  if (name.size() > kLongestName) return nullptr;
  PaddedName key{};
  std::memcpy(key.data(), name.data(), name.size());
  // An empty name gets the empty range from first[0] to first[1] and so finds nothing. The range
  // also tells "get" from "get" with a zero byte appended, which pad to the same words but differ
  // in length.
  const std::size_t end = kByLength.first[name.size() + 1];
  for (std::size_t i = kByLength.first[name.size()]; i < end; ++i) {
    if (key[0] == kByLength.names[i][0] && key[1] == kByLength.names[i][1]) {
      return kByLength.handlers[i];
    }
  }
  return nullptr;
}

Result<Ref> unknown_pipeline_command(std::string_view name) {
  return platform::python::fail(platform::python::PyError::lazy(
      PyExc_Exception, "Unknown pipeline command: " + std::string(name)));
}

}  // namespace halyard::pipeline
