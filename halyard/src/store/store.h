// Store: the in-process store of one Halyard object. It holds the key space (keys with
// optional deadlines and values of several kinds), the script cache and the pub/sub registry,
// and offers one operation per data command with the command set's exact error texts.
//
// Threading: every operation is a plain synchronous call that may run on any thread; a Store
// is shared by pointer between threads. The key space, the script cache and the pub/sub
// registry each sit behind their own reader-writer lock. An operation holds at most one of
// them at a time, and takes it once for its whole run: only GET, KEYS, MGET and EXISTS read
// the key space under the read lock (GET switches to the write lock to remove a key it found
// expired); every other key operation takes the write lock, also those that only read.
// Nothing here starts a thread or waits.
//
// Expiry: a key whose deadline has passed counts as missing everywhere. Operations under the
// write lock remove such a key before going on; KEYS, MGET and EXISTS skip it and leave it in
// place; expire_sweep() removes up to a bounded number per pass. The expiry test comes before
// the kind test, so an expired key of another kind never gives WrongType.
//
// Keys given as std::string_view are only looked at; the store copies a key into a Bytes of
// its own when it creates the entry (so does HINCRBY for a new field). Values, and the fields
// and members that HSET and SADD store, arrive as Bytes and are kept without copying their
// bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/hash.h"
#include "halyard/src/store/key_space.h"
#include "halyard/src/store/pubsub.h"
#include "halyard/src/store/set.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/value.h"
#include "platform/runtime/wake_signal.h"

namespace halyard::store {

// Script name (text) to script source (text).
using ScriptCache = absl::flat_hash_map<std::string, std::string, BytesHash, BytesEqual>;

class Store {
 public:
  // An empty store on the process's monotonic clock.
  Store();
  // An empty store that reads "now" from the given clock.
  explicit Store(MonotonicClock clock);
  ~Store();

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // ---- Keys and strings ----

  // The String's bytes; none for a missing or expired key (an expired key is removed);
  // WrongType for a live key of another kind.
  StoreResult<std::optional<Bytes>> get(std::string_view key);
  // Stores a String under the key, replacing a value of any kind and its deadline. With `nx`
  // a live key is left alone, with `xx` a missing or expired one; then the answer is false.
  bool set(std::string_view key, Bytes value, std::optional<TimeToLive> ttl = std::nullopt,
           bool nx = false, bool xx = false);
  // -2 for a missing or expired key (an expired key is removed), -1 for a key without a
  // deadline, else the whole seconds left, rounded down.
  std::int64_t ttl(std::string_view key);
  // The live keys that glob_match accepts, in map order.
  std::vector<Bytes> keys(std::string_view pattern) const;
  // Per key, in order: the bytes of a live String, else none (no WrongType).
  std::vector<std::optional<Bytes>> mget(std::span<const Bytes> keys) const;
  // DEL: removes every given key that is present; counts those that had not expired.
  std::uint64_t del(std::span<const Bytes> keys);
  // How many of the given keys are live; a key named n times counts n times.
  std::uint64_t exists(std::span<const Bytes> keys) const;
  // Sets a live key's deadline to now plus the seconds (saturating); false for a missing or
  // expired key (an expired key is removed).
  bool expire(std::string_view key, std::uint64_t seconds);
  // One active expiry pass (KeySpace::expire_sweep) under the write lock.
  std::uint64_t expire_sweep();

  // ---- Hashes ----

  // Sets the pairs in order; counts the fields that were new. Creates the hash when missing.
  StoreResult<std::uint64_t> hset(std::string_view key,
                                  std::span<const std::pair<Bytes, Bytes>> pairs);
  StoreResult<std::optional<Bytes>> hget(std::string_view key, std::string_view field);
  StoreResult<std::uint64_t> hdel(std::string_view key, std::span<const Bytes> fields);
  StoreResult<std::vector<Bytes>> hvals(std::string_view key);
  StoreResult<HashFields> hgetall(std::string_view key);
  StoreResult<bool> hexists(std::string_view key, std::string_view field);
  // Adds the amount to the field read as a signed 64-bit decimal (unreadable text counts as
  // 0), wrapping around on overflow, and stores the decimal text of the result.
  StoreResult<std::int64_t> hincrby(std::string_view key, std::string_view field,
                                    std::int64_t amount);

  // ---- Sets ----

  StoreResult<std::uint64_t> sadd(std::string_view key, std::span<const Bytes> members);
  StoreResult<std::uint64_t> srem(std::string_view key, std::span<const Bytes> members);
  StoreResult<std::vector<Bytes>> smembers(std::string_view key);
  StoreResult<bool> sismember(std::string_view key, std::string_view member);

  // ---- Pub/sub (registry lock; none of these fails) ----

  // The next subscriber id (0 first); registers nothing.
  SubscriberId new_subscriber();
  // Adds the subscriptions in order; answers each name with the subscriber's count after it.
  SubscriptionCounts subscribe_channels(SubscriberId id, std::span<const Bytes> channels);
  SubscriptionCounts psubscribe_patterns(SubscriberId id, std::span<const Bytes> patterns);
  // Removes the subscriptions in order (all of the subscriber's when the list is empty);
  // answers each name with the subscriber's remaining count.
  SubscriptionCounts unsubscribe_channels(SubscriberId id, std::span<const Bytes> channels);
  SubscriptionCounts punsubscribe_patterns(SubscriberId id, std::span<const Bytes> patterns);
  // Per channel, in order: its number of direct subscribers (patterns not counted).
  SubscriptionCounts pubsub_numsub(std::span<const Bytes> channels) const;
  // The channels with subscribers (filtered by glob_match when a pattern is given), sorted by
  // their bytes.
  std::vector<Bytes> pubsub_channels(std::optional<std::string_view> pattern) const;
  // The number of pattern subscriptions over all subscribers.
  std::uint64_t pubsub_numpat() const;
  // Sends one "pmessage" per subscribed pattern that matches the channel, then one "message"
  // when the channel has subscribers; gives the number of matching subscriptions, whether or
  // not any listener receives the messages.
  std::int64_t publish(const Bytes& channel, const Bytes& data);
  // A receiver of every message published from now on.
  PubSubReceiver pubsub_receiver() const;
  // A sender on the same broadcast channel, for publishing without the registry's lock.
  PubSubSender publish_handle() const;
  // Stores the subscriber's listener; one stored before is dropped without being stopped
  // (its stop channel completes without a value, its flag stays unset).
  void register_listener(SubscriberId id, ListenerHandle handle);
  // Stops the subscriber's listener (sets its flag, sends on its stop channel) and removes all
  // of its subscriptions; gives the listener's join handle, none when it had no listener.
  // Does not wait for the listener to end.
  std::optional<ListenerJoinHandle> stop_listener(SubscriberId id);

  // ---- Blocking waits and shutdown ----

  // Fired after elements are pushed or moved onto a list, and by close().
  const std::shared_ptr<platform::runtime::WakeSignal>& list_wakeup() const { return list_wakeup_; }
  // Fired after entries are appended to a stream, and by close().
  const std::shared_ptr<platform::runtime::WakeSignal>& stream_wakeup() const {
    return stream_wakeup_;
  }
  // Set once by close(), never cleared; read without a lock by blocking waits.
  bool is_shut_down() const { return shutdown_.load(std::memory_order_acquire); }
  // Sets the shutdown flag, fires both wake-up signals and stops every listener without waiting
  // for it. Everything else stays usable.
  void close();

  // ---- Direct access for commands that run several steps under one lock ----

  // Runs f(KeySpace&) under the key space's write lock and gives its result.
  template <typename F>
  decltype(auto) with_key_space(F&& f) {
    std::unique_lock lock(data_mutex_);
    return std::forward<F>(f)(data_);
  }
  // Runs f(const KeySpace&) under the key space's read lock.
  template <typename F>
  decltype(auto) with_key_space_shared(F&& f) const {
    std::shared_lock lock(data_mutex_);
    return std::forward<F>(f)(std::as_const(data_));
  }
  // Runs f(ScriptCache&) under the script cache's write lock.
  template <typename F>
  decltype(auto) with_scripts(F&& f) {
    std::unique_lock lock(scripts_mutex_);
    return std::forward<F>(f)(scripts_);
  }
  // Runs f(const ScriptCache&) under the script cache's read lock.
  template <typename F>
  decltype(auto) with_scripts_shared(F&& f) const {
    std::shared_lock lock(scripts_mutex_);
    return std::forward<F>(f)(std::as_const(scripts_));
  }

 private:
  SubscriptionCounts add_subscriptions(SubscriberId id, std::span<const Bytes> names,
                                       bool patterns);
  SubscriptionCounts remove_subscriptions(SubscriberId id, std::span<const Bytes> names,
                                          bool patterns);

  std::shared_ptr<platform::runtime::WakeSignal> stream_wakeup_;
  std::shared_ptr<platform::runtime::WakeSignal> list_wakeup_;
  mutable std::shared_mutex data_mutex_;
  KeySpace data_;
  mutable std::shared_mutex scripts_mutex_;
  ScriptCache scripts_;
  mutable std::shared_mutex pubsub_mutex_;
  PubSubRegistry pubsub_;
  std::atomic<bool> shutdown_{false};
};

}  // namespace halyard::store
