// Memory and speed of one sorted set of 1,000,000 members "member:<n>" with random scores.
//
// Prints the process memory growth per member (resident set size before and after filling the
// set), then single-threaded rates, each the best of 5 passes: ZADD updating every member to a
// new score, ZSCORE of every member, ZCOUNT over a range of about 100 members, and ZRANGE of
// the 10 members at a random rank.
//
// Usage: sorted_set_bench [members [queries [passes]]] (a smoke run passes tiny ones).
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
constexpr std::size_t kPasses = 5;
// Bounds on the sizes a run is given.
constexpr std::size_t kMaxMembers = 100000000;
constexpr std::size_t kMaxQueries = 100000000;
constexpr std::size_t kMaxPasses = 1000;

}  // namespace

int main(int argc, char** argv) {
  const std::size_t members = bench::count_argument(argc, argv, 1, kMembers, kMaxMembers);
  const std::size_t queries = bench::count_argument(argc, argv, 2, kQueries, kMaxQueries);
  const int passes = static_cast<int>(bench::count_argument(argc, argv, 3, kPasses, kMaxPasses));
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> score(0, static_cast<double>(members));
  std::vector<std::pair<Bytes, double>> pairs;
  pairs.reserve(members);
  for (std::size_t n = 0; n < members; ++n) {
    pairs.emplace_back(Bytes("member:" + std::to_string(n)), score(random));
  }

  const std::size_t before = bench::resident_bytes();
  auto store = std::make_unique<Store>();
  store->zadd("z", pairs, {}).value();
  const std::size_t after = bench::resident_bytes();
  std::printf("sorted set benchmark: one key, %zu members \"member:<n>\", random scores\n",
              members);
  std::printf("memory       %.1f bytes per member (resident set growth %.1f MiB)\n",
              static_cast<double>(after - before) / members,
              static_cast<double>(after - before) / (1 << 20));

  std::size_t checksum = 0;
  const double updates = bench::best_rate(members, passes, [&](int) {
    for (auto& pair : pairs) pair.second = score(random);
    checksum += store->zadd("z", pairs, {.ch = true}).value();
  });
  const double scores = bench::best_rate(members, passes, [&](int) {
    for (const auto& [member, ignored] : pairs) {
      checksum += store->zscore("z", member.view()).value().has_value() ? 1 : 0;
    }
  });
  // The ranks where 10 members still follow (only rank 0 in a set of fewer).
  const std::size_t last_start = members > 10 ? members - 10 : 0;
  std::uniform_int_distribution<std::int64_t> rank(0, static_cast<std::int64_t>(last_start));
  const double counts = bench::best_rate(queries, passes, [&](int) {
    for (std::size_t i = 0; i < queries; ++i) {
      const double low = score(random);
      checksum += store->zcount("z", low, low + 100).value();
    }
  });
  const double ranges = bench::best_rate(queries, passes, [&](int) {
    for (std::size_t i = 0; i < queries; ++i) {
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
