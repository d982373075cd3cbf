// How many of an expiry pass's round ends, and of a key map move's step ends, a caller sees that
// takes the key map's lock over and over on a processor of its own while the pass runs on
// another. With the hand-over between rounds and steps it gets in after nearly every end; a
// caller that waited out the whole pass would see next to none. Each figure is the best of a
// few tries, per kind of caller: other programs that keep the caller off its processor make it
// miss ends through no fault of the pass.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "halyard/src/store/store.h"

namespace {

using halyard::store::Bytes;
using halyard::store::Instant;
using halyard::store::KeyMapLock;
using halyard::store::KeySpace;
using halyard::store::Store;
using halyard::store::TimeToLive;

constexpr int kRounds = 64;
constexpr int kSteps = 32;

std::vector<int> usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> usable;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) usable.push_back(cpu);
  }
  return usable;
}

void pin_this_thread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// A store whose next pass runs kRounds full rounds, or kSteps full shrink steps, on a clock
// that stands still.
void fill(Store& store, Store::PassStage stage, std::shared_ptr<Instant> now) {
  if (stage == Store::PassStage::kRound) {
    const int due = kRounds * static_cast<int>(KeySpace::kSweepRoundLimit);
    for (int i = 0; i < due; ++i)
      store.set("k" + std::to_string(i), Bytes("v"), TimeToLive::seconds(1));
    *now += std::chrono::seconds(1);
    return;
  }
  const int left = kSteps * static_cast<int>(KeySpace::kShrinkStep);
  for (int i = 0; i < 4 * left; ++i) store.set("k" + std::to_string(i), Bytes("v"), std::nullopt);
  std::vector<Bytes> gone;
  for (int i = left; i < 4 * left; ++i) gone.emplace_back("k" + std::to_string(i));
  store.del(gone);
}

// The ends, of those between two rounds or steps, after which the caller got in.
int ends_seen(const std::vector<int>& processors, Store::PassStage stage, bool shared) {
  auto now = std::make_shared<Instant>(std::chrono::hours(1));
  Store store{[now] { return *now; }};
  fill(store, stage, now);
  int ends = 0;  // under the lock
  store.observe_pass({[&](Store::PassStage at, const KeySpace&, const KeyMapLock&) {
    if (at == stage) ++ends;
  }});
  std::atomic<bool> looking{false};
  std::atomic<bool> done{false};
  std::set<int> seen;
  std::thread caller([&] {
    pin_this_thread(processors[1]);
    const auto look = [&](const KeySpace&) { return ends; };
    while (!done.load()) {
      seen.insert(shared ? store.with_key_space_shared(look) : store.with_key_space(look));
      looking.store(true);
    }
  });
  std::thread pass([&] {
    pin_this_thread(processors[0]);
    while (!looking.load()) std::this_thread::yield();
    store.expire_sweep();
    done.store(true);
  });
  pass.join();
  caller.join();
  const int total = stage == Store::PassStage::kRound ? kRounds : kSteps;
  return static_cast<int>(
      std::count_if(seen.begin(), seen.end(), [&](int end) { return end > 0 && end < total; }));
}

}  // namespace

int main() {
  // One try at BENCH_SMOKE=1, where only the running counts.
  const char* smoke = std::getenv("BENCH_SMOKE");
  const int kTries = smoke != nullptr && std::string(smoke) == "1" ? 1 : 5;
  const std::vector<int> processors = usable_processors();
  if (processors.size() < 2) {
    std::puts("hand-over: needs two processors");
    return 0;
  }
  std::printf("hand-over: ends a caller looping on the lock gets in after (best of %d)\n", kTries);
  std::printf("%-44s%10s%10s\n", "between", "reader", "writer");
  for (const auto& [stage, label, total] :
       {std::tuple{Store::PassStage::kRound, "rounds of the expiry pass", kRounds},
        std::tuple{Store::PassStage::kShrinkStep, "steps of the key map's move", kSteps}}) {
    int best[2] = {0, 0};
    for (int kind = 0; kind < 2; ++kind) {
      for (int attempt = 0; attempt < kTries; ++attempt)
        best[kind] = std::max(best[kind], ends_seen(processors, stage, kind == 0));
    }
    std::printf("%-44s%6d/%-3d%6d/%-3d\n", label, best[0], total - 1, best[1], total - 1);
  }
}
