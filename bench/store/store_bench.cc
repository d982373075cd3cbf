// Memory and speed of the key space: 1,000,000 String keys "key:<n>" with 16-byte values.
//
// Prints the process memory growth per key (resident set size before and after filling the
// store), then single-threaded Store::get and Store::set rates (best of 10 passes over every key),
// once walking the keys in the order they were stored and once in a shuffled order.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
constexpr int kPasses = 10;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0;
  std::size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::string key_name(std::size_t n) { return "key:" + std::to_string(n); }

// 16 bytes that differ per key and per round: the two numbers' bytes, no formatting cost.
Bytes value_for(std::uint64_t n, std::uint64_t round) {
  char bytes[16];
  std::memcpy(bytes, &n, 8);
  std::memcpy(bytes + 8, &round, 8);
  return Bytes(std::string_view(bytes, sizeof bytes));
}

// Operations per second of the best of kPasses passes over every key: other work on the machine
// only ever slows a pass down, so the best pass is the closest to the store's own cost.
template <typename Body>
double best_rate(Body&& pass) {
  double best = 0;
  for (int round = 1; round <= kPasses; ++round) {
    const auto start = std::chrono::steady_clock::now();
    pass(round);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(kKeys) / elapsed.count());
  }
  return best;
}

void measure_speed(Store& store, const std::vector<std::string>& names,
                   const std::vector<std::uint32_t>& order, const char* label) {
  std::size_t checksum = 0;
  const double gets = best_rate([&](int) {
    for (const std::uint32_t n : order) checksum += (*store.get(names[n]))->size();
  });
  const double sets = best_rate([&](int round) {
    for (const std::uint32_t n : order)
      checksum += store.set(names[n], value_for(n, round)) ? 1 : 0;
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
