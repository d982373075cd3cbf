// The store's own cost of the single calls whose price depends on how deadlines are kept, for a
// profiler: valgrind --tool=callgrind store_calls_profile <case> <calls>. The instructions of
// one call are those of a run of n calls less those of a run of 0, divided by n.
// Cases: set-overwrite, set-ex-overwrite, expire (a key that has a deadline), delete (keys set
// without a deadline beforehand), delete-timed (keys set with one), get-miss, get-hit, hset (a
// field of a hash overwritten); fill and fill-timed are the setting of the keys alone, to take
// away from the delete cases. On a stream of kStreamEntries entries of two fields each (one with
// slabs): xadd (an entry of two fields), xrange (a range of kRangeEntries entries) and xdel (an
// entry deleted, then added again, less xadd's own cost).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "halyard/src/store/hash.h"
#include "halyard/src/store/store.h"

namespace {

using halyard::store::Bytes;
using halyard::store::FieldAndValue;
using halyard::store::Store;
using halyard::store::StreamFields;
using halyard::store::StreamId;
using halyard::store::TimeToLive;

constexpr std::size_t kStreamEntries = 1000;
constexpr std::uint64_t kRangeEntries = 10;

StreamFields two_fields(std::size_t n) {
  StreamFields fields = halyard::store::new_hash_value();
  fields.emplace(Bytes("name"), Bytes("entry-" + std::to_string(n)));
  fields.emplace(Bytes("f"), Bytes("value-of-sixteen"));
  return fields;
}

std::vector<Bytes> key_names(std::size_t calls) {
  std::vector<Bytes> names;
  names.reserve(calls);
  for (std::size_t n = 0; n < calls; ++n) names.emplace_back("key:" + std::to_string(n));
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_calls_profile <case> <calls>\n");
    return 2;
  }
  const std::string_view which = argv[1];
  const auto calls = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  Store store;
  const Bytes value("value");
  // Only the cases on many keys make their names, before the calls.
  const std::vector<Bytes> names = which.starts_with("delete") || which.starts_with("fill")
                                       ? key_names(calls)
                                       : std::vector<Bytes>{};
  std::size_t sink = 0;
  store.set("key", value);
  store.set("timed", value, TimeToLive::seconds(1000));
  const FieldAndValue field{"field", "value"};
  (void)store.hset("hash", std::span(&field, 1));
  // The entries' ids are 1-0 up; the cases add above them.
  for (std::size_t n = 1; n <= kStreamEntries; ++n)
    (void)store.xadd("stream", two_fields(n), StreamId{n, 0});
  std::uint64_t next_ms = kStreamEntries + 1;
  const std::map<std::string_view, std::function<void()>> cases = {
      {"set-overwrite",
       [&] {
         for (std::size_t n = 0; n < calls; ++n) sink += store.set("key", value);
       }},
      {"set-ex-overwrite",
       [&] {
         for (std::size_t n = 0; n < calls; ++n)
           sink += store.set("key", value, TimeToLive::seconds(1000));
       }},
      {"expire",
       [&] {
         for (std::size_t n = 0; n < calls; ++n) sink += store.expire("timed", 1000);
       }},
      {"delete",
       [&] {
         for (const Bytes& name : names) store.set(name, value);
         for (const Bytes& name : names) sink += store.del(std::span(&name, 1));
       }},
      {"delete-timed",
       [&] {
         for (const Bytes& name : names) store.set(name, value, TimeToLive::seconds(1000));
         for (const Bytes& name : names) sink += store.del(std::span(&name, 1));
       }},
      {"fill",
       [&] {
         for (const Bytes& name : names) store.set(name, value);
       }},
      {"fill-timed",
       [&] {
         for (const Bytes& name : names) store.set(name, value, TimeToLive::seconds(1000));
       }},
      {"get-miss",
       [&] {
         for (std::size_t n = 0; n < calls; ++n) sink += store.get("missing")->has_value();
       }},
      {"get-hit",
       [&] {
         for (std::size_t n = 0; n < calls; ++n) sink += store.get("key")->has_value();
       }},
      {"hset",
       [&] {
         for (std::size_t n = 0; n < calls; ++n) sink += *store.hset("hash", std::span(&field, 1));
       }},
      {"xadd",
       [&] {
         for (std::size_t n = 0; n < calls; ++n)
           sink += store.xadd("stream", two_fields(n), StreamId{next_ms++, 0})->ms;
       }},
      {"xrange",
       [&] {
         for (std::size_t n = 0; n < calls; ++n)
           sink += store.xrange("stream", StreamId{}, StreamId::max(), kRangeEntries)->size();
       }},
      {"xdel",
       [&] {
         for (std::size_t n = 0; n < calls; ++n) {
           const StreamId first{n + 1, 0};
           sink += *store.xdel("stream", std::span(&first, 1));
           sink += store.xadd("stream", two_fields(n), StreamId{next_ms++, 0})->ms;
         }
       }},
  };
  const auto found = cases.find(which);
  if (found == cases.end()) {
    std::fprintf(stderr, "unknown case: %s\n", argv[1]);
    return 2;
  }
  found->second();
  std::printf("%zu\n", sink);
  return 0;
}
