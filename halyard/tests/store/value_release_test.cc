// Dropped values above the size threshold are freed on a runtime worker, whichever path drops
// them; the store's answers are those of an inline free.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halyard/src/store/element_slabs.h"
#include "halyard/src/store/value_release.h"
#include "halyard/tests/store/test_store.h"
#include "platform/runtime/scheduler.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

// What the observer saw: the threads that freed values off the caller's thread.
std::mutex seen_mutex;
std::condition_variable seen_changed;
// Written on worker threads and read by the test, so only under seen_mutex.
std::vector<std::thread::id> freed_on;

// Runs on the thread that did the freeing, which is how its id is learnt. The lock is given back
// before the notify so that a woken test can take it at once.
void record_release() {
  {
    std::scoped_lock lock(seen_mutex);
    freed_on.push_back(std::this_thread::get_id());
  }
  seen_changed.notify_all();
}

// One way of losing a value: drop must make the store let go of the key "big", moving the clock if
// that path needs it.
struct DropCase {
  const char* name;
  std::function<void(Store&, ManualClock&)> drop;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

// A store whose worker frees are recorded in freed_on.
class ObservedReleaseTest : public ::testing::Test {
 protected:
  // The list is emptied before the observer is set, so front() in a test is a record made since
  // its own set-up.
  void SetUp() override {
    std::scoped_lock lock(seen_mutex);
    freed_on.clear();
    observe_worker_releases(&record_release);
  }
  // Takes the observer away so that frees in tests without this fixture are not recorded.
  void TearDown() override { observe_worker_releases(nullptr); }

  // Must come before store, whose initializer uses it.
  ManualClock clock;
  Store store{clock.as_clock()};
};

class ValueReleaseTest : public ObservedReleaseTest,
                         public ::testing::WithParamInterface<DropCase> {};

TEST_P(ValueReleaseTest, ALargeValueIsFreedOffTheCallersThread) {
  std::vector<FieldAndValue> pairs;
  std::vector<std::string> names;
  // The inclusive bound gives one element more than kLargeValueElements, so this value is over the
  // threshold on its own.
  for (std::size_t i = 0; i <= kLargeValueElements; ++i) names.push_back("f" + std::to_string(i));
  for (const std::string& name : names) pairs.push_back(FieldAndValue{name, "v"});
  ASSERT_EQ(*store.hset("big", pairs), kLargeValueElements + 1);

  GetParam().drop(store, clock);

  std::unique_lock lock(seen_mutex);
  // The predicate also covers a free that finished before the wait began. The time limit turns a
  // hand-off that never comes into a failure instead of a hang, and the ASSERT keeps front() from
  // being called on an empty list.
  ASSERT_TRUE(seen_changed.wait_for(lock, 30s, [] { return !freed_on.empty(); }));
  EXPECT_NE(freed_on.front(), std::this_thread::get_id());
}

// The four paths are an explicit delete, a replacement by SET, the expiry sweep, and a read that
// meets the passed deadline. The last one runs no sweep, so GET itself has to drop the value.
INSTANTIATE_TEST_SUITE_P(Paths, ValueReleaseTest,
                         ::testing::Values(DropCase{"delete",
                                                    [](Store& store, ManualClock&) {
                                                      store.del(list({"big"}));
                                                    }},
                                           DropCase{"overwrite",
                                                    [](Store& store, ManualClock&) {
                                                      store.set("big", b("small"));
                                                      // The new value is readable whether or not the old
                                                      // one has been freed yet.
                                                      EXPECT_EQ(text(*store.get("big")), "small");
                                                    }},
                                           DropCase{"expiry_pass",
                                                    [](Store& store, ManualClock& clock) {
                                                      store.expire("big", 1);
                                                      clock.advance(1s);
                                                      EXPECT_EQ(store.expire_sweep(), 1u);
                                                    }},
                                           DropCase{"lazy_removal",
                                                    [](Store& store, ManualClock& clock) {
                                                      store.expire("big", 1);
                                                      clock.advance(1s);
                                                      EXPECT_EQ(*store.get("big"), std::nullopt);
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A delete of many values, none of them large alone but large together, frees them on a worker
// after the call has given the lock back, not on its caller's thread; the answer is the same.
TEST_F(ObservedReleaseTest, ValuesLargeTogetherAreFreedOffTheCallersThread) {
  std::vector<std::string> names;
  // Each hash has half the threshold and three make one and a half times it: at a threshold of
  // 100, 50 each and 150 together. Only a count over the whole batch calls for a worker.
  for (std::size_t i = 0; i < kLargeValueElements / 2; ++i)
    names.push_back("f" + std::to_string(i));
  std::vector<FieldAndValue> pairs;
  for (const std::string& name : names) pairs.push_back(FieldAndValue{name, "v"});
  for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(store.hset(key, pairs).has_value());

  // The missing key is not counted, so four names give 3.
  EXPECT_EQ(store.del(list({"a", "b", "c", "missing"})), 3u);

  std::unique_lock lock(seen_mutex);
  ASSERT_TRUE(seen_changed.wait_for(lock, 30s, [] { return !freed_on.empty(); }));
  EXPECT_NE(freed_on.front(), std::this_thread::get_id());
  EXPECT_EQ(freed_on.size(), 1u) << "one hand-off for the batch";
}

// Every worker of the runtime held on a task of its own until this object goes, so that what is
// handed to a worker meanwhile is still unfreed.
class WorkersHeld {
 public:
  // Posts one task per worker and returns once all of them are blocked. A blocked worker cannot
  // take a second task, so the count reaches the number of workers only when each one holds its
  // own.
  WorkersHeld() {
    const std::size_t workers = platform::runtime::worker_count();
    for (std::size_t i = 0; i < workers; ++i) {
      platform::runtime::post([state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->holding;
        state->changed.notify_all();
        // The wait gives the mutex back, letting the other tasks count themselves. The predicate
        // sends a task back to sleep when it is woken by another task's notify rather than by the
        // release.
        state->changed.wait(lock, [&] { return state->released; });
      });
    }
    std::unique_lock lock(state_->mutex);
    // Without this wait a worker not yet held could pick up what the test posts next.
    state_->changed.wait(lock, [&] { return state_->holding == workers; });
  }
  // Setting the flag under the mutex keeps a task from missing the wake-up between its check and
  // its sleep. The destructor does not wait for the tasks to finish.
  ~WorkersHeld() {
    {
      std::scoped_lock lock(state_->mutex);
      state_->released = true;
    }
    state_->changed.notify_all();
  }
  // A copy would share the state, and its destructor would release the workers early.
  WorkersHeld(const WorkersHeld&) = delete;
  WorkersHeld& operator=(const WorkersHeld&) = delete;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t holding = 0;
    bool released = false;
  };
  // Shared with the posted tasks, which may still use the mutex after this object is gone.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The names of the keys whose values go to a worker go with them: none is freed on the caller's
// thread. The names are made in slabs of their own, which stay until the last of them goes.
TEST_F(ObservedReleaseTest, TheNamesOfKeysGoToTheWorkerWithTheirValues) {
  DroppedValues values;
  // Three hashes of half the threshold, large only together, so the batch goes to a worker.
  for (int value = 0; value < 3; ++value) {
    HashValue hash = new_hash_value();
    for (std::size_t i = 0; i < kLargeValueElements / 2; ++i)
      hash.emplace(b("f" + std::to_string(i)), b("v"));
    values.push_back(ValueData::from_hash(std::move(hash)));
  }
  ElementSlabs* slabs = ElementSlabs::create(0);
  DroppedKeys names;
  for (const char* name : {"a", "b", "c"}) names.push_back(slabs->make(name));
  // Done while the three names still live, so that from here only they keep the slabs and freeing
  // the last one lowers the live count.
  slabs->begin_drop();
  slabs->end_drop();
  std::size_t live = 0;
  {
    // Held before the hand-off, so the release cannot run until this scope ends; otherwise a quick
    // worker could free the names before the check and look like the caller's thread doing it.
    const WorkersHeld held;
    live = ElementSlabs::live();
    release_values(std::move(values), std::move(names));
    EXPECT_EQ(ElementSlabs::live(), live) << "a name was freed on the caller's thread";
  }
  std::unique_lock lock(seen_mutex);
  ASSERT_TRUE(seen_changed.wait_for(lock, 30s, [] { return !freed_on.empty(); }));
  EXPECT_NE(freed_on.front(), std::this_thread::get_id());
  // The three names share one set of slabs, so the count falls by one, not three. Reading it right
  // after the record relies on the worker freeing the names before it calls the observer.
  EXPECT_EQ(ElementSlabs::live(), live - 1) << "the names went with the values";
}

// make builds the value inside the test body, so the parameter carries only the recipe and the
// count expected.
struct CountCase {
  const char* name;
  std::function<ValueData()> make;
  std::size_t elements;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class ElementCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ElementCountTest, CountsTheElementsOfEachKind) {
  EXPECT_EQ(element_count(GetParam().make()), GetParam().elements);
}

// A string counts as one element whatever its length, a hash counts pairs rather than fields and
// values apart, and an empty stream counts none.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ElementCountTest,
    ::testing::Values(CountCase{"string", [] { return ValueData::from_string(b("long enough")); },
                                1},
                      CountCase{"hash",
                                [] {
                                  HashValue hash = new_hash_value();
                                  hash.emplace(b("a"), b("1"));
                                  hash.emplace(b("b"), b("2"));
                                  return ValueData::from_hash(std::move(hash));
                                },
                                2},
                      CountCase{"list",
                                [] {
                                  return ValueData::from_list(ListValue{b("a"), b("b"), b("c")});
                                },
                                3},
                      CountCase{"set",
                                [] {
                                  SetValue set = new_set_value();
                                  set.insert(b("m"));
                                  return ValueData::from_set(std::move(set));
                                },
                                1},
                      CountCase{"stream", [] { return ValueData::from_stream(StreamValue{}); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halyard::store::testing
