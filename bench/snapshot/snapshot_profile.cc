// The snapshot's own cost, without the binding: save_to_file and restore_snapshot of 1,000,000
// String keys "key:<n>" -> "value:<n>", and of a mixed store of hashes, lists, sorted sets and
// streams with consumer groups. Prints the best of a few rounds of each, with the file's size.
// Also the program to run under a profiler (valgrind --tool=callgrind, perf record).
// Usage: snapshot_profile <folder for the files> [strings|mixed [string keys]]; BENCH_SMOKE=1:
// tiny stores.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halyard/src/persist/decoder.h"
#include "halyard/src/persist/encoder.h"
#include "halyard/src/persist/file_io.h"
#include "halyard/src/persist/snapshot.h"
#include "halyard/src/store/store.h"

namespace {

using halyard::store::Bytes;
using halyard::store::Store;

// The string store uses only the first number and the mixed store only the other two, so one Size
// describes both stores.
struct Size {
  int strings;
  int collections;  // of each collection kind
  int elements;     // per collection
};

std::unique_ptr<Store> string_store(const Size& size) {
  auto store = std::make_unique<Store>();
  for (int n = 0; n < size.strings; ++n) {
    store->set("key:" + std::to_string(n), Bytes("value:" + std::to_string(n)));
  }
  return store;
}

// Each pass of the outer loop adds one hash, list, sorted set and stream with the same number of
// entries: sizes of 10 collections and 10 elements give 40 keys holding 400 entries.
std::unique_ptr<Store> mixed_store(const Size& size) {
  auto store = std::make_unique<Store>();
  for (int c = 0; c < size.collections; ++c) {
    const std::string n = std::to_string(c);
    std::vector<std::pair<Bytes, Bytes>> pairs;
    std::vector<Bytes> elements;
    std::vector<std::pair<Bytes, double>> scored;
    for (int e = 0; e < size.elements; ++e) {
      const std::string m = std::to_string(e);
      pairs.emplace_back(Bytes("field:" + m), Bytes("value:" + n + ":" + m));
      elements.emplace_back("element:" + n + ":" + m);
      // Scores rise with the member number and every second one has a fraction: 0, 1.5, 3, 4.5.
      scored.emplace_back(Bytes("member:" + m), e * 1.5);
    }
    (void)store->hset("hash:" + n,
                      std::vector<halyard::store::FieldAndValue>(pairs.begin(), pairs.end()));
    (void)store->rpush("list:" + n, elements);
    (void)store->zadd("zset:" + n, scored, {});
    const std::string stream = "stream:" + n;
    for (int e = 0; e < size.elements; ++e) {
      halyard::store::StreamFields fields = halyard::store::new_hash_value();
      fields.emplace(Bytes("temperature"), Bytes(std::to_string(20 + e % 10)));
      fields.emplace(Bytes("sensor"), Bytes("s" + n));
      (void)store->xadd(stream, std::move(fields), std::nullopt);
    }
    (void)store->xgroup_create(stream, "readers", {0, 0}, false);
    // The group starts at id 0-0, before the stream's entries, and alice asks for half of them (25
    // of 50), so the snapshot has consumer state to carry as well as entries.
    const std::vector<Bytes> keys = {Bytes(stream)};
    const std::vector<std::string> from_new = {">"};
    (void)store->xreadgroup("readers", "alice", keys, from_new, size.elements / 2);
  }
  return store;
}

// The starting value is larger than any real timing, so the first round replaces it; with no
// rounds it would be returned as it is.
double best_seconds(int rounds, const std::function<void()>& run) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// The phases of one save and one load, to show where the time goes.
void phases(const Store& store, const std::string& path) {
  using halyard::persist::PersistableStore;
  // These outlive the timed lambdas because later phases use earlier results: the encoder reads
  // the records, and the write takes the bytes encoded from the live store.
  std::optional<PersistableStore> snapshot;
  std::optional<halyard::persist::FileBuffer> bytes;
  std::optional<std::string> record_bytes;
  // Encodes while holding shared access to the key space and, inside it, to the scripts, with no
  // intermediate records.
  const double live = best_seconds(1, [&] {
    bytes = store.with_key_space_shared([&](const halyard::store::KeySpace& keys) {
      return store.with_scripts_shared([&](const halyard::store::ScriptCache& scripts) {
        return halyard::persist::encode_live_store(keys, scripts).value();
      });
    });
  });
  // The other route to the same kind of bytes: copy the store into records, then encode those. The
  // copy must come first, since the encoder dereferences it.
  const double take = best_seconds(1, [&] { snapshot = halyard::persist::take_snapshot(store); });
  const double encode =
      best_seconds(1, [&] { record_bytes = halyard::persist::encode_store(*snapshot).value(); });
  const double write = best_seconds(1, [&] {
    if (!halyard::persist::replace_file(path, bytes->view())) std::abort();
  });
  // The inner dereference needs the file to exist, which the write just before ensures by aborting
  // on failure.
  const double read = best_seconds(
      1, [&] { bytes = std::move(*halyard::persist::read_file_if_present(path).value()); });
  const double decode =
      best_seconds(1, [&] { snapshot = halyard::persist::decode_store(bytes->view()).value(); });
  std::printf(
      "  save: encode from the store %.1f ms (through records: copy %.1f ms, encode %.1f ms),"
      " write and rename %.1f ms; load: read %.1f ms, decode into records %.1f ms\n",
      live * 1e3, take * 1e3, encode * 1e3, write * 1e3, read * 1e3, decode * 1e3);
}

// The order matters: saving creates the file that the load and the size reading need. A failed
// save or load aborts, so its time never enters the figures.
void measure(const char* name, const Store& store, const std::string& path, int rounds) {
  const double save = best_seconds(rounds, [&] {
    if (!halyard::persist::save_to_file(store, path)) std::abort();
  });
  // Made and dropped outside the timed part, as a new object's store is.
  std::vector<std::unique_ptr<Store>> targets;
  // One empty store per round, so no load meets keys left by an earlier one; best_seconds calls
  // its body exactly that many times, which keeps the index in range.
  for (int r = 0; r < rounds; ++r) targets.push_back(std::make_unique<Store>());
  int round = 0;
  const double load = best_seconds(rounds, [&] {
    if (!halyard::persist::restore_snapshot(*targets[round++], path)) std::abort();
  });
  struct stat status {};
  ::stat(path.c_str(), &status);
  std::printf("%-30s %10.1f MB %10.1f ms %10.1f ms\n", name, status.st_size / 1e6, save * 1e3,
              load * 1e3);
  // Comes last because it replaces the file at the same path.
  phases(store, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: snapshot_profile <folder> [strings|mixed]\n");
    return 2;
  }
  const char* smoke = std::getenv("BENCH_SMOKE");
  const bool tiny = smoke != nullptr && std::string(smoke) == "1";
  // A third argument overrides these sizes, smoke ones included: 100000 gives 100000 strings and
  // 1000 collections of each kind with 50 elements. Below 100 the division leaves no collections.
  Size size = tiny ? Size{1000, 10, 10} : Size{1000000, 10000, 50};
  // A smaller store for a profiler that runs the program many times slower.
  if (argc > 3) size = Size{std::atoi(argv[3]), std::atoi(argv[3]) / 100, 50};
  const int rounds = tiny ? 1 : 3;
  // Empty selects both stores; a word other than the two names runs neither and leaves just the
  // table's heading.
  const std::string only = argc > 2 ? argv[2] : "";
  const std::string folder = argv[1];
  std::printf("%-30s %13s %13s %13s\n", "store (best of rounds)", "file", "save", "load");
  if (only.empty() || only == "strings") {
    // The store is a temporary that is freed when this statement ends, before the mixed one is
    // built.
    measure((std::to_string(size.strings) + " string keys").c_str(), *string_store(size),
            folder + "/strings.bin", rounds);
  }
  if (only.empty() || only == "mixed") {
    measure((std::to_string(size.collections) + " of each kind x " + std::to_string(size.elements))
                .c_str(),
            *mixed_store(size), folder + "/mixed.bin", rounds);
  }
  return 0;
}
