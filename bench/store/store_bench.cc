// Memory and speed of the key space: 1,000,000 String keys "key:<n>" with 16-byte values.
//
// Prints the process memory growth per key (resident set size before and after filling the
// store), then single-threaded Store::get and Store::set rates (best of 10 passes over every key),
// once walking the keys in the order they were stored and once in a shuffled order. First, the
// like growth per entry of one value of as many entries of each other kind: a hash (fields
// "field:<n>", 16-byte values), a set (members "member:<n>"), a list (16-byte elements) and a
// stream (entries of one field "f" with a 16-byte value), each in a child process of its own so
// that the memory one freed does not hide the next one's growth. Sorted sets: bench/sorted_set.
//
// Usage: store_bench [keys [passes]] (a smoke run passes tiny ones).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/common/measure.h"
#include "halyard/src/store/store.h"

namespace {

using halyard::store::Bytes;
using halyard::store::FieldAndValue;
using halyard::store::Store;
using halyard::store::StreamFields;

constexpr std::size_t kKeys = 1000000;
constexpr std::size_t kPasses = 10;
// Bounds on the sizes a run is given; the key numbers are held as 32-bit indexes.
constexpr std::size_t kMaxKeys = 100000000;
constexpr std::size_t kMaxPasses = 1000;

std::string key_name(std::size_t n) { return "key:" + std::to_string(n); }

// 16 bytes that differ per key and per round: the two numbers' bytes, no formatting cost.
Bytes value_for(std::uint64_t n, std::uint64_t round) {
  char bytes[16];
  std::memcpy(bytes, &n, 8);
  std::memcpy(bytes + 8, &round, 8);
  return Bytes(std::string_view(bytes, sizeof bytes));
}

void measure_speed(Store& store, const std::vector<std::string>& names,
                   const std::vector<std::uint32_t>& order, int passes, const char* label) {
  std::size_t checksum = 0;
  const double gets = bench::best_rate(order.size(), passes, [&](int) {
    for (const std::uint32_t n : order) checksum += (*store.get(names[n]))->size();
  });
  const double sets = bench::best_rate(order.size(), passes, [&](int round) {
    for (const std::uint32_t n : order)
      checksum += store.set(names[n], value_for(n, round)) ? 1 : 0;
  });
  std::printf("%-18s get %6.2f M ops/s   set %6.2f M ops/s   (checksum %zu)\n", label, gets / 1e6,
              sets / 1e6, checksum);
}

// Builds one value of `entries` entries of the kind in batches of kBatch.
constexpr std::size_t kBatch = 1000;

void fill_hash(Store& store, std::size_t entries) {
  std::vector<std::string> names;
  std::vector<Bytes> values;
  std::vector<FieldAndValue> pairs;
  for (std::size_t first = 0; first < entries; first += kBatch) {
    names.clear();
    values.clear();
    pairs.clear();
    for (std::size_t n = first; n < std::min(entries, first + kBatch); ++n) {
      names.push_back("field:" + std::to_string(n));
      values.push_back(value_for(n, 0));
    }
    for (std::size_t i = 0; i < names.size(); ++i) pairs.emplace_back(names[i], values[i].view());
    store.hset("hash", pairs);
  }
}

// Adds `entries` elements, make(n) for each n, to one value through add(batch), kBatch at a time.
template <typename Make, typename Add>
void fill_in_batches(std::size_t entries, Make make, Add add) {
  std::vector<Bytes> batch;
  for (std::size_t first = 0; first < entries; first += kBatch) {
    batch.clear();
    for (std::size_t n = first; n < std::min(entries, first + kBatch); ++n)
      batch.push_back(make(n));
    add(batch);
  }
}

void fill_set(Store& store, std::size_t entries) {
  fill_in_batches(
      entries, [](std::size_t n) { return Bytes("member:" + std::to_string(n)); },
      [&](const std::vector<Bytes>& members) { store.sadd("set", members); });
}

void fill_list(Store& store, std::size_t entries) {
  fill_in_batches(
      entries, [](std::size_t n) { return value_for(n, 0); },
      [&](const std::vector<Bytes>& elements) { store.rpush("list", elements); });
}

void fill_stream(Store& store, std::size_t entries) {
  for (std::size_t n = 0; n < entries; ++n) {
    StreamFields fields = halyard::store::new_hash_value();
    fields.emplace(Bytes("f"), value_for(n, 0));
    store.xadd("stream", std::move(fields), halyard::store::StreamId{1, n});
  }
}

// The resident set growth per entry of one value that `fill` builds, measured in a child.
void measure_value_memory(const char* kind, std::size_t entries,
                          void (*fill)(Store&, std::size_t)) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const std::size_t before = bench::resident_bytes();
    Store store;
    fill(store, entries);
    const std::size_t after = bench::resident_bytes();
    std::printf("memory of a %-6s %.1f bytes per entry of one value of %zu (growth %.1f MiB)\n",
                kind, static_cast<double>(after - before) / entries, entries,
                static_cast<double>(after - before) / (1 << 20));
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t keys = bench::count_argument(argc, argv, 1, kKeys, kMaxKeys);
  const int passes = static_cast<int>(bench::count_argument(argc, argv, 2, kPasses, kMaxPasses));
  measure_value_memory("hash", keys, fill_hash);
  measure_value_memory("set", keys, fill_set);
  measure_value_memory("list", keys, fill_list);
  measure_value_memory("stream", keys, fill_stream);

  // Built before the first reading so that only the store's own growth is counted.
  std::vector<std::string> names;
  names.reserve(keys);
  for (std::size_t n = 0; n < keys; ++n) names.push_back(key_name(n));

  const std::size_t before = bench::resident_bytes();
  auto store = std::make_unique<Store>();
  for (std::size_t n = 0; n < keys; ++n) store->set(key_name(n), value_for(n, 0));
  const std::size_t after = bench::resident_bytes();

  std::printf("store benchmark: %zu String keys \"key:<n>\", 16-byte values\n", keys);
  std::printf("memory            %.1f bytes per key (resident set growth %.1f MiB)\n",
              static_cast<double>(after - before) / keys,
              static_cast<double>(after - before) / (1 << 20));

  std::vector<std::uint32_t> order(keys);
  std::iota(order.begin(), order.end(), 0u);
  measure_speed(*store, names, order, passes, "keys in order");
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  measure_speed(*store, names, order, passes, "keys shuffled");
  return 0;
}
