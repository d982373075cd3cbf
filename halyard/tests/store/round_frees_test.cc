// A round of the expiry pass calls no free on its thread while it holds the key map's lock: the
// values, the keys' names and the deadline index's tree nodes it takes out are freed by its
// caller once the lock is given back, since a free can wait for the system allocator's lock,
// which another thread may hold for long. Frees are counted through this program's own
// operator delete, on the watching thread only.
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halyard/src/store/key_space.h"
#include "halyard/tests/store/test_store.h"

namespace {

thread_local bool watching = false;
thread_local std::size_t frees = 0;

void* allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept {
  if (block != nullptr && watching) ++frees;
  std::free(block);
}

// The frees `run` makes on this thread.
std::size_t frees_of(const std::function<void()>& run) {
  frees = 0;
  watching = true;
  run();
  watching = false;
  return frees;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

// Fewer than the index's surplus slack, so that the deletes leave their items to the rounds.
constexpr int kKeys = 1000;
static_assert(kKeys < DeadlineIndex::kSurplusSlack);

// Names long enough that the system allocator keeps them apart from its smallest blocks.
std::string name_of(int i) { return std::string(200, 'n') + std::to_string(i); }

struct RoundCase {
  const char* what;
  // Fills the store; the rounds run a second later.
  std::function<void(Store&)> fill;
  std::uint64_t removed;
};

TEST(ExpiryRoundFrees, ARoundFreesNothingUnderTheLockAndItsCallerFreesWhatItTookOut) {
  const std::vector<RoundCase> cases = {
      {"keys that expire, their items at their own deadlines",
       [](Store& store) {
         for (int i = 0; i < kKeys; ++i) store.set(name_of(i), b("value"), TimeToLive::seconds(1));
       },
       kKeys},
      {"keys whose deadlines were put off, their items filed again",
       [](Store& store) {
         for (int i = 0; i < kKeys; ++i) {
           store.set(name_of(i), b("value"), TimeToLive::seconds(1));
           store.expire(name_of(i), 100);
         }
       },
       0},
      {"keys deleted after their deadlines were put off, their items holding the names' last "
       "references",
       [](Store& store) {
         std::vector<Bytes> names;
         for (int i = 0; i < kKeys; ++i) {
           store.set(name_of(i), b("value"), TimeToLive::seconds(1));
           store.expire(name_of(i), 100);
           names.emplace_back(name_of(i));
         }
         store.del(names);
       },
       0},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    Store store{clock.as_clock()};
    c.fill(store);
    clock.advance(1s);
    KeySpace::RoundDrops dropped;
    dropped.reserve(KeySpace::kSweepRoundLimit);
    std::uint64_t removed = 0;
    for (bool more = true; more;) {
      KeySpace::SweepRound round;
      EXPECT_EQ(frees_of([&] {
                  round = store.with_key_space([&](KeySpace& data) {
                    return data.expire_round(KeySpace::kSweepRoundLimit, std::chrono::hours(1),
                                             dropped);
                  });
                }),
                0u);
      removed += round.removed;
      more = round.limit_reached;
      // Something was taken out, and the caller's release frees it.
      EXPECT_GT(frees_of([&] { dropped.release(); }), 0u);
    }
    EXPECT_EQ(removed, c.removed);
    EXPECT_FALSE(store.with_key_space_shared(
        [](const KeySpace& data) { return data.deadlines().has_freed_nodes(); }));
  }
}

// The tree nodes that a caller's removals give back are kept until a pass, which frees them
// with the lock given back also when no key is due.
TEST(ExpiryRoundFrees, APassWithNothingDueFreesTheNodesThatRemovalsGaveBack) {
  ManualClock clock;
  Store store{clock.as_clock()};
  std::vector<Bytes> names;
  for (int i = 0; i < kKeys; ++i) {
    store.set(name_of(i), b("value"), TimeToLive::seconds(100));
    names.emplace_back(name_of(i));
  }
  EXPECT_EQ(store.del(names), static_cast<std::uint64_t>(kKeys));
  EXPECT_TRUE(store.with_key_space_shared(
      [](const KeySpace& data) { return data.deadlines().has_freed_nodes(); }));

  EXPECT_GT(frees_of([&] { EXPECT_EQ(store.expire_sweep(), 0u); }), 0u);
  EXPECT_FALSE(store.with_key_space_shared(
      [](const KeySpace& data) { return data.deadlines().has_freed_nodes(); }));
}

}  // namespace
}  // namespace halyard::store::testing
