// The key map's giving back of spare slots: random operations of every kind while its entries
// move to a smaller table in small steps, checked after each operation against a model (every
// key findable with its value, iteration complete with no key twice, the deadline index true to
// the map); and the capacity coming back after mass removals that leave many live keys, in
// steps bounded by the entries they move.
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "halyard/src/store/keys.h"
#include "halyard/src/store/table_allocator.h"
#include "halyard/tests/store/test_store.h"

namespace halyard::store::testing {
namespace {

using namespace std::chrono_literals;

// What the model knows of a key: its String value, or none for another kind, and its deadline.
struct ModelKey {
  std::optional<std::string> value;
  std::optional<Instant> deadline;
};

class ShrinkModel {
 public:
  ShrinkModel() : random_(20261217) {}

  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  ManualClock& clock() { return clock_; }
  Store& store() { return store_; }

  void set(const std::string& key, const std::string& value, std::optional<std::uint64_t> ms) {
    store_.set(key, b(value), ms ? std::optional(TimeToLive::milliseconds(*ms)) : std::nullopt);
    keys_[key] = ModelKey{
        value, ms ? std::optional(clock_.now() + std::chrono::milliseconds(*ms)) : std::nullopt};
  }
  void del(const std::string& key) {
    store_.del(list({key}));
    keys_.erase(key);
  }
  void expire(const std::string& key, std::uint64_t seconds) {
    const bool live = is_live(key);
    EXPECT_EQ(store_.expire(key, seconds), live) << key;
    if (live) keys_[key].deadline = clock_.now() + std::chrono::seconds(seconds);
  }
  void hset(const std::string& key) {
    const FieldAndValue pair{"f", "v"};
    const bool live = is_live(key);
    (void)store_.hset(key, std::span(&pair, 1));
    // A live key keeps its value (a String answers WrongType); any other gets a new hash.
    if (!live) keys_[key] = ModelKey{};
  }
  void get(const std::string& key) {
    const auto got = store_.get(key);
    if (!is_live(key)) {
      EXPECT_EQ(text(*got), std::nullopt) << key;
    } else if (keys_[key].value) {
      EXPECT_EQ(text(*got), keys_[key].value) << key;
    }
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [key, model] : keys_) out.push_back(key);
    return out;
  }
  void exists(const std::string& key) {
    EXPECT_EQ(store_.exists(list({key})), is_live(key) ? 1u : 0u) << key;
  }
  // Drops the keys whose deadline has passed, as the store counts them missing.
  void forget_expired() {
    std::erase_if(keys_, [&](const auto& pair) { return !is_live(pair.first); });
  }

  // Every live key of the model is found with its kind and value; the map's walk gives each
  // key once, and the live ones are the model's; KEYS agrees; the index matches the map.
  void expect_matches() {
    forget_expired();
    store_.with_key_space_shared([&](const KeySpace& data) {
      std::set<std::string> walked;
      std::set<std::string> live;
      std::size_t steps = 0;
      for (const auto& [key, entry] : data.map()) {
        ++steps;
        EXPECT_TRUE(walked.insert(key.to_string()).second) << "walked twice: " << key.to_string();
        if (!data.is_expired(entry)) live.insert(key.to_string());
      }
      EXPECT_EQ(steps, data.size());
      std::set<std::string> expected;
      for (const auto& [key, model] : keys_) {
        expected.insert(key);
        const Entry* entry = data.find_unexpired(key);
        ASSERT_NE(entry, nullptr) << "lost: " << key;
        if (model.value) {
          ASSERT_EQ(entry->value.kind(), ValueKind::String) << key;
          EXPECT_EQ(entry->value.string().to_string(), *model.value) << key;
        } else {
          EXPECT_EQ(entry->value.kind(), ValueKind::Hash) << key;
        }
      }
      EXPECT_EQ(live, expected);
      std::set<std::string> listed;
      for (const Bytes& key : keys(data, "*")) listed.insert(key.to_string());
      EXPECT_EQ(listed, expected);
      expect_deadline_index_matches(data);
    });
  }

 private:
  bool is_live(const std::string& key) {
    const auto found = keys_.find(key);
    return found != keys_.end() &&
           (!found->second.deadline || clock_.now() < *found->second.deadline);
  }

  std::mt19937 random_;
  ManualClock clock_;
  Store store_{clock_.as_clock()};
  std::map<std::string, ModelKey> keys_;
};

// Fewer cycles in the sanitized build, which runs the checks many times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCycles = 2;
#else
constexpr int kCycles = 6;
#endif

TEST(KeyMapShrink, RandomOperationsWhileEntriesMoveInSteps) {
  ShrinkModel model;
  int moves_seen = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const std::string prefix = "c" + std::to_string(cycle) + ":";
    // A peak, then removals by hand and by expiry that leave the table under a quarter full.
    for (int i = 0; i < 6000; ++i) {
      model.set(prefix + std::to_string(i), "v" + std::to_string(i),
                i % 4 == 1 ? std::optional<std::uint64_t>(1000) : std::nullopt);
    }
    for (const std::string& k : model.names()) {
      if (!k.starts_with(prefix)) model.del(k);
    }
    for (int i = 0; i < 6000; ++i) {
      if (i % 4 > 1) model.del(prefix + std::to_string(i));
    }
    model.clock().advance(1s);
    (void)model.store().with_key_space([](KeySpace& data) {
      return data.expire_round(KeySpace::kSweepRoundLimit * 16, std::chrono::hours(1));
    });
    model.expect_matches();
    if (::testing::Test::HasFailure()) return;

    const auto key = [&] {
      const int which = model.pick(3);
      if (which == 0) return prefix + std::to_string(model.pick(6000));
      if (which == 1) return "new" + std::to_string(model.pick(400));
      return "c" + std::to_string(model.pick(cycle + 1)) + ":" + std::to_string(model.pick(6000));
    };
    for (int op = 0; op < 3000; ++op) {
      const std::string k = key();
      switch (model.pick(9)) {
        case 0:
        case 1:
          model.set(
              k, "w" + std::to_string(op),
              model.pick(3) == 0 ? std::optional<std::uint64_t>(model.pick(2000)) : std::nullopt);
          break;
        case 2:
          model.del(k);
          break;
        case 3:
          model.get(k);
          break;
        case 4:
          model.expire(k, static_cast<std::uint64_t>(model.pick(3)));
          break;
        case 5:
          model.hset(k);
          break;
        case 6:
          model.clock().advance(std::chrono::milliseconds(model.pick(300)));
          break;
        case 7:
          (void)model.store().with_key_space([&](KeySpace& data) {
            return data.expire_round(static_cast<std::size_t>(model.pick(64)),
                                     std::chrono::hours(1));
          });
          break;
        case 8:
          model.exists(k);
          break;
      }
      // Small steps, so that a move spans many operations.
      model.store().with_key_space([&](KeySpace& data) {
        if (data.map().moving()) ++moves_seen;
        (void)data.shrink_step(static_cast<std::size_t>(model.pick(2)));
      });
      if (op % 50 == 0) model.expect_matches();
      if (::testing::Test::HasFailure()) return;
    }
    model.expect_matches();
  }
  EXPECT_GT(moves_seen, 1000 * kCycles) << "the operations ran while entries were moving";
}

// After a peak and mass removals that leave many more live keys than a table that could be
// rebuilt at once holds, the capacity comes back to that of a table made for the live keys, in
// steps that each move at most the given number of entries, the keys found all along.
struct RemovalCase {
  const char* name;
  bool by_expiry;
};

void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class KeyMapCapacity : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(KeyMapCapacity, ComesBackInBoundedSteps) {
  constexpr int kPeak = 70000;
  constexpr int kLeft = 20000;
  ManualClock clock;
  Store store{clock.as_clock()};
  for (int i = 0; i < kPeak; ++i) {
    const bool goes = i >= kLeft;
    store.set("k" + std::to_string(i), b("v"),
              GetParam().by_expiry && goes ? std::optional(TimeToLive::seconds(1)) : std::nullopt);
  }
  const auto capacity = [&] {
    return store.with_key_space_shared([](const KeySpace& data) { return data.map().capacity(); });
  };
  const std::size_t peak = capacity();
  if (GetParam().by_expiry) {
    clock.advance(2s);
    // The rounds alone: a whole pass would also start giving the slots back.
    store.with_key_space([](KeySpace& data) {
      while (data.expire_round(kPeak, std::chrono::hours(1)).limit_reached) {
      }
    });
  } else {
    for (int i = kLeft; i < kPeak; ++i) store.del(list({"k" + std::to_string(i)}));
  }
  ASSERT_EQ(raw_size(store), static_cast<std::size_t>(kLeft));
  EXPECT_EQ(capacity(), peak) << "removals alone give nothing back";

  KeyMap::Table fresh(0, BytesHash::fresh());
  fresh.reserve(kLeft);
  constexpr std::size_t kLimit = 1000;
  int steps = 0;
  for (bool more = true; more; ++steps) {
    ASSERT_LT(steps, 100);
    store.with_key_space([&](KeySpace& data) {
      const KeyMap::ShrinkStep step = data.shrink_step(kLimit);
      EXPECT_LE(step.moved, kLimit);
      more = step.more;
    });
    if (steps % 5 == 0) {
      for (int i = 0; i < kLeft; i += 97) ASSERT_TRUE(store.get("k" + std::to_string(i)).value());
    }
  }
  EXPECT_GE(steps, kLeft / static_cast<int>(kLimit)) << "the entries moved a step at a time";
  EXPECT_EQ(capacity(), fresh.capacity());
  EXPECT_EQ(raw_size(store), static_cast<std::size_t>(kLeft));
  for (int i = 0; i < kLeft; ++i) ASSERT_TRUE(store.get("k" + std::to_string(i)).value()) << i;
  store.with_key_space_shared([](const KeySpace& data) {
    EXPECT_FALSE(data.map().may_have_spare()) << "nothing left to give back: the ticker idles";
    expect_deadline_index_matches(data);
  });
}

INSTANTIATE_TEST_SUITE_P(Removals, KeyMapCapacity,
                         ::testing::Values(RemovalCase{"DeletedByHand", false},
                                           RemovalCase{"Expired", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The ticker's passes give the slots back by themselves after deletes by hand, a bounded
// number of steps per pass: more live keys than one pass moves take a second pass.
TEST(KeyMapShrink, TickerPassesGiveTheSlotsBack) {
  constexpr int kLeft = KeySpace::kShrinkStep * KeySpace::kShrinkStepsPerPass + 5000;
  ManualClock clock;
  Store store{clock.as_clock()};
  for (int i = 0; i < 4 * kLeft; ++i) store.set("k" + std::to_string(i), b("v"));
  for (int i = kLeft; i < 4 * kLeft; ++i) store.del(list({"k" + std::to_string(i)}));
  const auto capacity = [&] {
    return store.with_key_space_shared([](const KeySpace& data) { return data.map().capacity(); });
  };
  const std::size_t before = capacity();
  store.expire_sweep();
  EXPECT_GT(capacity(), before) << "one pass moves at most its steps: the move goes on";
  store.expire_sweep();
  KeyMap::Table fresh(0, BytesHash::fresh());
  fresh.reserve(kLeft);
  EXPECT_EQ(capacity(), fresh.capacity());
  EXPECT_EQ(raw_size(store), static_cast<std::size_t>(kLeft));
}

// A move's new table is made, its pages too, before the pass takes the lock. Removals during a
// move may leave that table under a quarter full in its turn; the step that ends the move then
// ends the pass, and the next pass makes the second move's table the same way. Counted on the
// pass's thread: no table block made during a pass faults its pages in under the lock, and
// every move begins in the first step of its pass.
TEST(KeyMapShrink, ASecondMoveGetsItsTableMadeWithoutTheLock) {
  constexpr int kFirst = KeySpace::kShrinkStep * KeySpace::kShrinkStepsPerPass + 5000;
  constexpr int kSecond = kFirst / 8;
  ManualClock clock;
  Store store{clock.as_clock()};
  for (int i = 0; i < 4 * kFirst; ++i) store.set("k" + std::to_string(i), b("v"));
  for (int i = kFirst; i < 4 * kFirst; ++i) store.del(list({"k" + std::to_string(i)}));
  const auto table_for = [](int keys) {
    KeyMap::Table table(0, BytesHash::fresh());
    table.reserve(static_cast<std::size_t>(keys));
    return table.capacity();
  };
  const auto capacity = [&] {
    return store.with_key_space_shared([](const KeySpace& data) { return data.map().capacity(); });
  };
  const auto moving = [&] {
    return store.with_key_space_shared([](const KeySpace& data) { return data.map().moving(); });
  };
  int step = 0;
  bool was_moving = false;
  int moves_begun = 0;
  int moves_begun_late = 0;
  store.observe_pass({[&](Store::PassStage stage, const KeySpace& data, const KeyMapLock&) {
    if (stage != Store::PassStage::kShrinkStep) return;
    ++step;
    if (data.map().moving() && !was_moving) {
      ++moves_begun;
      if (step > 1) ++moves_begun_late;
    }
    was_moving = data.map().moving();
  }});
  const auto pass = [&] {
    step = 0;
    was_moving = moving();
    const std::size_t made_before = unprefaulted_table_blocks();
    store.expire_sweep();
    EXPECT_EQ(unprefaulted_table_blocks(), made_before) << "a table made under the lock";
  };

  pass();
  ASSERT_TRUE(moving()) << "one pass moves at most its steps";
  for (int i = kSecond; i < kFirst; ++i) store.del(list({"k" + std::to_string(i)}));
  pass();
  EXPECT_FALSE(moving());
  EXPECT_EQ(capacity(), table_for(kFirst)) << "the pass ended with the move";
  pass();
  EXPECT_FALSE(moving());
  EXPECT_EQ(capacity(), table_for(kSecond));
  store.observe_pass({});

  EXPECT_EQ(moves_begun, 2);
  EXPECT_EQ(moves_begun_late, 0) << "a move begun by a step after the first of its pass";
  EXPECT_EQ(raw_size(store), static_cast<std::size_t>(kSecond));
  for (int i = 0; i < kSecond; ++i) ASSERT_TRUE(store.get("k" + std::to_string(i)).value()) << i;
}

// A batch lookup finds what find() finds for every key of a long batch, absent and repeated ones
// included, while its visits take the slots they are given, in both tables of a move; a taken
// key is the stored key itself, not a copy, and the move goes on over the keys left.
TEST(KeyMapBatch, FindsEachKeyOfABatchAndItsKeyIsTakenWhole) {
  constexpr int kKeys = 8 * KeyMap::kSmallTable;
  KeyMap map;
  for (int i = 0; i < 4 * kKeys; ++i) map.find_or_make("k" + std::to_string(i));
  for (int i = kKeys; i < 4 * kKeys; ++i) map.erase(map.find("k" + std::to_string(i)));
  KeyMap::Table fresh = map.new_table();
  // A bare map names its keys nowhere else: the renames of the move need no filing.
  const auto unfiled = [](const Bytes&, const Bytes&, const Entry&) {};
  (void)map.shrink_step(kKeys / 2, fresh, unfiled);
  ASSERT_TRUE(map.moving()) << "some keys in each table";

  // Every third key, one absent key between each two, and each named key once more at the end.
  std::vector<std::string> names;
  std::set<std::string> named;
  for (int i = 0; i < kKeys; i += 3) {
    names.push_back("k" + std::to_string(i));
    names.push_back("absent" + std::to_string(i));
    named.insert("k" + std::to_string(i));
  }
  names.insert(names.end(), names.begin(), names.end());
  std::map<std::string, const void*> stored;
  for (const std::string& name : named) stored[name] = map.find(name)->first.identity();

  std::vector<std::string_view> views(names.begin(), names.end());
  std::size_t at = 0;
  std::set<std::string> taken;
  map.find_each(std::span<const std::string_view>(views), [&](const KeyMap::Slot& slot) {
    const std::string& name = names[at++];
    const bool first_time = named.contains(name) && !taken.contains(name);
    ASSERT_EQ(slot != map.end(), first_time) << name;
    if (!first_time) return;
    ASSERT_EQ(slot->first.view(), name);
    const Bytes key = map.take_key(slot);
    EXPECT_EQ(key.identity(), stored[name]) << name;
    taken.insert(name);
  });
  EXPECT_EQ(at, names.size());
  EXPECT_EQ(taken, named);

  while (map.moving()) (void)map.shrink_step(kKeys, fresh, unfiled);
  EXPECT_EQ(map.size(), static_cast<std::size_t>(kKeys) - named.size());
  for (int i = 0; i < kKeys; ++i) {
    const std::string name = "k" + std::to_string(i);
    EXPECT_EQ(map.find(name) != map.end(), !named.contains(name)) << name;
  }
}

// A move makes the names and short String values of the keys left anew in slabs of the new
// table: once it and the walk of the index after it end, the old slabs are given up, and go as
// soon as a reply taken before lets go of its block. Every key left reads back, long names and
// values included, and every key left with a deadline still expires; no index item names an old
// block, also where a key's deadline was put off, which left an earlier item behind.
TEST(KeyMapShrink, AMoveGivesTheOldSlabsBackAndKeepsEveryKey) {
  constexpr int kPeak = 32 * KeyMap::kSmallTable;
  constexpr int kLeft = kPeak / 16;
  const std::string long_tail(ElementSlabs::kLargestString, 'x');
  const auto name = [&](int i) { return "k" + std::to_string(i) + (i % 7 == 0 ? long_tail : ""); };
  const auto value = [&](int i) { return "v" + std::to_string(i) + (i % 5 == 0 ? long_tail : ""); };
  ManualClock clock;
  Store store{clock.as_clock()};
  const std::size_t live_before = ElementSlabs::live();
  int timed = 0;
  for (int i = 0; i < kPeak; ++i) {
    const bool has_deadline = i % 3 == 0;
    store.set(name(i), b(value(i)),
              has_deadline ? std::optional(TimeToLive::milliseconds(1000)) : std::nullopt);
    // A later deadline leaves the key's item at the earlier one.
    if (has_deadline && i % 2 == 0) {
      ASSERT_TRUE(store.expire(name(i), 2));
    }
    if (has_deadline && i < kLeft) ++timed;
  }
  std::optional<Bytes> reply = store.get(name(1)).value();
  std::optional<Bytes> gone_reply = store.get(name(kPeak - 1)).value();
  for (int i = kLeft; i < kPeak; ++i) store.del(list({name(i)}));
  const auto reserved = [&] {
    return store.with_key_space_shared(
        [](const KeySpace& data) { return data.map().strings().reserved_bytes(); });
  };
  const std::size_t reserved_at_peak = reserved();

  for (int steps = 0;; ++steps) {
    ASSERT_LT(steps, 1000);
    bool more = false;
    store.with_key_space(
        [&](KeySpace& data) { more = data.shrink_step(KeySpace::kShrinkStep).more; });
    if (!more) break;
  }
  EXPECT_LT(reserved(), reserved_at_peak / 8) << "the keys left took slabs of their size";
  EXPECT_EQ(ElementSlabs::live(), live_before + 1) << "the replies hold the old slabs";
  EXPECT_EQ(text(reply), value(1));
  EXPECT_EQ(text(gone_reply), value(kPeak - 1));
  store.with_key_space_shared([&](const KeySpace& data) {
    expect_deadline_index_matches(data);
    std::size_t naming_old_blocks = 0;
    data.deadlines().for_each_item([&](const DeadlineIndex::Item& item) {
      if (!data.map().strings().keeps(item.key)) ++naming_old_blocks;
    });
    EXPECT_EQ(naming_old_blocks, 0u);
  });
  reply.reset();
  EXPECT_EQ(ElementSlabs::live(), live_before + 1) << "another reply still holds the old slabs";
  gone_reply.reset();
  EXPECT_EQ(ElementSlabs::live(), live_before) << "the old slabs went with the last reply";

  for (int i = 0; i < kLeft; ++i) ASSERT_EQ(text(store.get(name(i)).value()), value(i)) << i;
  clock.advance(3s);
  std::uint64_t expired = 0;
  store.with_key_space([&](KeySpace& data) {
    for (;;) {
      const KeySpace::SweepRound round = data.expire_round(kPeak, std::chrono::hours(1));
      expired += round.removed;
      if (!round.limit_reached) break;
    }
  });
  EXPECT_EQ(expired, static_cast<std::uint64_t>(timed));
  EXPECT_EQ(raw_size(store), static_cast<std::size_t>(kLeft - timed));
}

}  // namespace
}  // namespace halyard::store::testing
