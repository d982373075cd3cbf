// Memory and speed of one sorted set of 1,000,000 members "member:<n>" with random scores.
//
// Prints the process memory growth per member (resident set size before and after filling the
// set), then single-threaded rates, each the best of 5 passes: ZADD updating every member to a
// new score, ZSCORE of every member, ZCOUNT over a range of about 100 members, and ZRANGE of
// the 10 members at a random rank.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/measure.h"
#include "halyard/src/store/store.h"

namespace {

using halyard::store::Bytes;
using halyard::store::Store;

constexpr std::size_t kMembers = 1000000;
constexpr std::size_t kQueries = 10000;
constexpr int kPasses = 5;

}  // namespace

int main() {
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> score(0, static_cast<double>(kMembers));
  std::vector<std::pair<Bytes, double>> pairs;
  pairs.reserve(kMembers);
  for (std::size_t n = 0; n < kMembers; ++n) {
    pairs.emplace_back(Bytes("member:" + std::to_string(n)), score(random));
  }

  const std::size_t before = bench::resident_bytes();
  auto store = std::make_unique<Store>();
  store->zadd("z", pairs, {}).value();
  const std::size_t after = bench::resident_bytes();
  std::printf("sorted set benchmark: one key, %zu members \"member:<n>\", random scores\n",
              kMembers);
  std::printf("memory       %.1f bytes per member (resident set growth %.1f MiB)\n",
              static_cast<double>(after - before) / kMembers,
              static_cast<double>(after - before) / (1 << 20));

  std::size_t checksum = 0;
  const double updates = bench::best_rate(kMembers, kPasses, [&](int) {
    for (auto& pair : pairs) pair.second = score(random);
    checksum += store->zadd("z", pairs, {.ch = true}).value();
  });
  const double scores = bench::best_rate(kMembers, kPasses, [&](int) {
    for (const auto& [member, ignored] : pairs) {
      checksum += store->zscore("z", member.view()).value().has_value() ? 1 : 0;
    }
  });
  std::uniform_int_distribution<std::int64_t> rank(0, kMembers - 10);
  const double counts = bench::best_rate(kQueries, kPasses, [&](int) {
    for (std::size_t i = 0; i < kQueries; ++i) {
      const double low = score(random);
      checksum += store->zcount("z", low, low + 100).value();
    }
  });
  const double ranges = bench::best_rate(kQueries, kPasses, [&](int) {
    for (std::size_t i = 0; i < kQueries; ++i) {
      const std::int64_t start = rank(random);
      checksum += store->zrange("z", start, start + 9, true).value().size();
    }
  });
  std::printf("zadd update  %8.3f M members/s\n", updates / 1e6);
  std::printf("zscore       %8.3f M ops/s\n", scores / 1e6);
  std::printf("zcount ~100  %8.3f M ops/s\n", counts / 1e6);
  std::printf("zrange 10    %8.3f k ops/s (walks from the nearer end to the rank)\n", ranges / 1e3);
  std::printf("(checksum %zu)\n", checksum);
  return 0;
}
