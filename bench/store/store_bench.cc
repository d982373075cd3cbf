// Memory and speed of the key space: 1,000,000 String keys "key:<n>" with 16-byte values.
//
// Prints the process memory growth per key (resident set size before and after filling the
// store), then single-threaded Store::get and Store::set rates, once walking the keys in the
// order they were stored and once in a shuffled order.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "halyard/src/store/store.h"

namespace {

using halyard::store::Bytes;
using halyard::store::Store;

constexpr std::size_t kKeys = 1000000;
constexpr std::size_t kGets = 20000000;
constexpr std::size_t kSets = 10000000;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0;
  std::size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::string key_name(std::size_t n) { return "key:" + std::to_string(n); }

// 16 bytes that differ per key and per round.
Bytes value_for(std::size_t n, std::size_t round) {
  char text[17];
  std::snprintf(text, sizeof text, "v%03zu-%011zu", round % 1000, n % 100000000000u);
  return Bytes(std::string_view(text, 16));
}

template <typename Body>
double rate(std::size_t operations, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(operations) / elapsed.count();
}

void measure_speed(Store& store, const std::vector<std::string>& names,
                   const std::vector<std::uint32_t>& order, const char* label) {
  std::size_t checksum = 0;
  const double gets = rate(kGets, [&] {
    for (std::size_t i = 0; i < kGets; ++i) {
      const auto value = store.get(names[order[i % kKeys]]);
      checksum += (*value)->size();
    }
  });
  std::size_t round = 1;
  const double sets = rate(kSets, [&] {
    for (std::size_t i = 0; i < kSets; ++i) {
      const std::size_t n = order[i % kKeys];
      checksum += store.set(names[n], value_for(n, round + i / kKeys)) ? 1 : 0;
    }
  });
  std::printf("%-18s get %6.2f M ops/s   set %6.2f M ops/s   (checksum %zu)\n", label, gets / 1e6,
              sets / 1e6, checksum);
}

}  // namespace

int main() {
  // Built before the first reading so that only the store's own growth is counted.
  std::vector<std::string> names;
  names.reserve(kKeys);
  for (std::size_t n = 0; n < kKeys; ++n) names.push_back(key_name(n));

  const std::size_t before = resident_bytes();
  auto store = std::make_unique<Store>();
  for (std::size_t n = 0; n < kKeys; ++n) store->set(key_name(n), value_for(n, 0));
  const std::size_t after = resident_bytes();

  std::printf("store benchmark: %zu String keys \"key:<n>\", 16-byte values\n", kKeys);
  std::printf("memory            %.1f bytes per key (resident set growth %.1f MiB)\n",
              static_cast<double>(after - before) / kKeys,
              static_cast<double>(after - before) / (1 << 20));

  std::vector<std::uint32_t> order(kKeys);
  std::iota(order.begin(), order.end(), 0u);
  measure_speed(*store, names, order, "keys in order");
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  measure_speed(*store, names, order, "keys shuffled");
  return 0;
}
