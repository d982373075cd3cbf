// Store: the in-process store of one Halyard object. It holds the key space (keys with
// optional deadlines and values of several kinds), the script cache and the pub/sub registry,
// and offers one operation per data command with the command set's exact error texts.
//
// A data command's rule lives once, as a lock-free function on the key space in the header of
// its kind (keys.h, string.h, hash.h, set.h, list.h, sorted_set.h, stream.h), which the script
// commands call too. An operation here takes the lock, calls that rule and fires the wake-up
// signal the command calls for.
//
// Threading: every operation is a plain synchronous call that may run on any thread; a Store
// is shared by pointer between threads. The key space, the script cache and the pub/sub
// registry each sit behind their own reader-writer lock. An operation holds at most one of
// them at a time, and takes it once for its whole run: only GET, KEYS, MGET and EXISTS read
// the key space under the read lock (GET switches to the write lock to remove a key it found
// expired); every other key operation takes the write lock, also those that only read.
// Nothing here starts a thread or waits. The three locks are free in a child made by fork():
// the fork waits for whoever holds them (platform/runtime/fork.h).
//
// Expiry: a key whose deadline has passed counts as missing everywhere. Operations under the
// write lock remove such a key before going on; KEYS, MGET and EXISTS skip it and leave it in
// place; expire_sweep() reclaims them from the deadline index. The expiry test comes before
// the kind test, so an expired key of another kind never gives WrongType.
//
// Keys given as std::string_view are only looked at; the store copies a key into a Bytes of
// its own when it creates the entry (so do HINCRBY and HSET for a new field, and HSET for each
// value it stores). Other values, and the members that SADD stores, arrive as Bytes and are
// kept without copying their bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
#include "halyard/src/store/key_map_lock.h"
#include "halyard/src/store/key_space.h"
#include "halyard/src/store/list.h"
#include "halyard/src/store/pubsub.h"
#include "halyard/src/store/set.h"
#include "halyard/src/store/sorted_set.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/stream.h"
#include "halyard/src/store/value.h"
#include "platform/runtime/fork.h"
#include "platform/runtime/wake_signal.h"

namespace halyard::store {

// Script name (text) to script source (text). The script operations that keep it and run
// scripts on the key space are free functions of halyard/src/scripting/store_scripts.h.
using ScriptCache = absl::flat_hash_map<std::string, std::string, BytesHash, BytesEqual>;

class Store {
 public:
  // An empty store on the process's monotonic clock.
  Store();
  // An empty store that reads "now" from the given clock.
  explicit Store(MonotonicClock clock);
  // The same, with the wall clock that automatic stream ids are made from.
  Store(MonotonicClock clock, WallClockMs wall_clock);
  ~Store();

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // ---- Keys and strings ----

  // The String's bytes; none for a missing or expired key (an expired key is removed);
  // WrongType for a live key of another kind.
  StoreResult<std::optional<Bytes>> get(std::string_view key);
  // Stores a String under the key, replacing a value of any kind and its deadline. With `nx`
  // a live key is left alone, with `xx` a missing or expired one; then the answer is false.
  // The time to live comes by reference: the caller's copy of an optional passed by value reads
  // its flag byte back within a wider word, which the processor cannot forward from the store
  // just made (a stall on every call).
  bool set(std::string_view key, Bytes value, const std::optional<TimeToLive>& ttl = std::nullopt,
           bool nx = false, bool xx = false);
  // The same with the value's bytes in hand, copied under the lock: for a value short enough
  // for the key map's slabs (ElementSlabs::kLargestString), which is then made there at once
  // rather than copied twice; a longer one is best made as Bytes before the lock.
  bool set(std::string_view key, std::string_view value,
           const std::optional<TimeToLive>& ttl = std::nullopt, bool nx = false, bool xx = false);
  // -2 for a missing or expired key (an expired key is removed), -1 for a key without a
  // deadline, else the whole seconds left, rounded down.
  std::int64_t ttl(std::string_view key);
  // The live keys that glob_match accepts, in map order.
  std::vector<Bytes> keys(std::string_view pattern) const;
  // Per key, in order: the bytes of a live String, else none (no WrongType).
  std::vector<std::optional<Bytes>> mget(std::span<const Bytes> keys) const;
  // DEL: removes every given key that is present; counts those that had not expired.
  std::uint64_t del(std::span<const std::string_view> keys);
  std::uint64_t del(std::span<const Bytes> keys);
  // How many of the given keys are live; a key named n times counts n times.
  std::uint64_t exists(std::span<const Bytes> keys) const;
  // Sets a live key's deadline to now plus the seconds (saturating); false for a missing or
  // expired key (an expired key is removed).
  bool expire(std::string_view key, std::uint64_t seconds);
  // One active expiry pass: the key map's shrink steps when it has spare slots to give back
  // (release_spare_capacity), then rounds of KeySpace::expire_round, each under the write lock
  // on its own and bounded by count and time, until a round ends with nothing due or the pass
  // has run its rounds; between steps and rounds the callers waiting for the key map's lock go
  // first. Gives the number removed.
  std::uint64_t expire_sweep();

  // What a test may watch of the expiry pass: `after_each`, when set, is called under the key
  // map's write lock at the end of every round and every shrink step, with the key space and
  // the lock (whose waiters it may look at); the pass waits at most `hand_over_limit` between
  // them for the callers that were waiting for the lock (a test gives a limit far beyond any
  // wake-up, so that only the hand-over itself counts).
  // REQUIRES: no pass runs while it is set.
  enum class PassStage { kRound, kShrinkStep };
  struct PassObserver {
    std::function<void(PassStage, const KeySpace&, const KeyMapLock&)> after_each;
    std::chrono::nanoseconds hand_over_limit = KeySpace::kSweepHandOverLimit;
  };
  void observe_pass(PassObserver observer) { pass_observer_ = std::move(observer); }

  // ---- Hashes ----

  // Sets the pairs in order; counts the fields that were new. Creates the hash when missing.
  // Copies only what it keeps: a new field, and each value.
  StoreResult<std::uint64_t> hset(std::string_view key, std::span<const FieldAndValue> pairs);
  StoreResult<std::optional<Bytes>> hget(std::string_view key, std::string_view field);
  StoreResult<std::uint64_t> hdel(std::string_view key, std::span<const Bytes> fields);
  StoreResult<std::vector<Bytes>> hvals(std::string_view key);
  StoreResult<HashFields> hgetall(std::string_view key);
  StoreResult<bool> hexists(std::string_view key, std::string_view field);
  // increment_field (hash.h) on the hash, which is created when missing.
  StoreResult<std::int64_t> hincrby(std::string_view key, std::string_view field,
                                    std::int64_t amount);

  // ---- Sets ----

  StoreResult<std::uint64_t> sadd(std::string_view key, std::span<const Bytes> members);
  StoreResult<std::uint64_t> srem(std::string_view key, std::span<const Bytes> members);
  StoreResult<std::vector<Bytes>> smembers(std::string_view key);
  StoreResult<bool> sismember(std::string_view key, std::string_view member);

  // ---- Lists ----

  // Push the values in call order at the head (lpush) or the tail (rpush), creating the list
  // when missing; fire list_wakeup after the lock; give the new length. Without values:
  // Custom "ERR wrong number of arguments for 'lpush' command" ('rpush'), nothing changed.
  StoreResult<std::uint64_t> lpush(std::string_view key, std::span<const Bytes> values);
  StoreResult<std::uint64_t> rpush(std::string_view key, std::span<const Bytes> values);
  // Nil for a missing key; without a count one element (Nil for an empty list); with a count
  // up to that many in popping order (0 pops nothing and keeps even an empty list).
  StoreResult<PopResult> lpop(std::string_view key, std::optional<std::uint64_t> count);
  StoreResult<PopResult> rpop(std::string_view key, std::optional<std::uint64_t> count);
  StoreResult<std::uint64_t> llen(std::string_view key);
  // The elements of index_range(start, end), head to tail.
  StoreResult<std::vector<Bytes>> lrange(std::string_view key, std::int64_t start,
                                         std::int64_t end);
  // Keeps index_range(start, end); an empty range removes the key.
  StoreResult<void> ltrim(std::string_view key, std::int64_t start, std::int64_t end);
  StoreResult<std::optional<Bytes>> lindex(std::string_view key, std::int64_t index);
  // NoSuchKey for a missing key, Custom "ERR index out of range" for an index outside the list.
  StoreResult<void> lset(std::string_view key, std::int64_t index, Bytes value);
  // count 0 removes every equal element, count > 0 the first count from the head, count < 0
  // the last |count| from the tail; gives the number removed.
  StoreResult<std::uint64_t> lrem(std::string_view key, std::int64_t count, std::string_view value);
  // The new length, -1 when no element equals the pivot, 0 for a missing key. Fires nothing.
  StoreResult<std::int64_t> linsert(std::string_view key, InsertPosition position,
                                    std::string_view pivot, Bytes value);
  // Pops at the source's `from` end and pushes at the destination's `to` end (one key may be
  // both); none for a missing or empty source. A destination of another kind is refused
  // before anything moves. Fires list_wakeup after the lock when an element moved.
  StoreResult<std::optional<Bytes>> lmove(std::string_view source, std::string_view destination,
                                          ListEnd from, ListEnd to);
  // One attempt of BLPOP / BRPOP: the head (tail) of the first key in order that holds a
  // non-empty list, with that key; a key of another kind ends the walk with WrongType. Fires
  // nothing.
  StoreResult<std::optional<std::pair<Bytes, Bytes>>> try_blpop(std::span<const Bytes> keys);
  StoreResult<std::optional<std::pair<Bytes, Bytes>>> try_brpop(std::span<const Bytes> keys);
  // Whether try_blpop and try_brpop of these keys would find an element now, or the error
  // they would give; takes nothing, so a waiter can look before it makes ready to take.
  StoreResult<bool> list_ready(std::span<const Bytes> keys);

  // ---- Sorted sets ----
  // Score bounds are inclusive; a NaN bound, or a min above max, matches nothing. An emptied
  // sorted set stays under its key.

  // Handles the pairs in order (see ZaddFlags); creates the sorted set when missing, also when
  // nothing is added. Gives the changed count with ch, else the added count.
  StoreResult<std::uint64_t> zadd(std::string_view key,
                                  std::span<const std::pair<Bytes, double>> pairs, ZaddFlags flags);
  StoreResult<std::uint64_t> zrem(std::string_view key, std::span<const Bytes> members);
  // Ranks follow index_range().
  StoreResult<std::vector<RangedMember>> zrange(std::string_view key, std::int64_t start,
                                                std::int64_t end, bool withscores);
  StoreResult<std::vector<RangedMember>> zrangebyscore(std::string_view key, double min, double max,
                                                       bool withscores);
  // Replaces the destination (any kind, its deadline dropped) by the source's members in the
  // score range, or removes it when there are none; WrongType only for the source.
  StoreResult<std::uint64_t> zrangestore(std::string_view destination, std::string_view source,
                                         double min, double max);
  StoreResult<std::uint64_t> zremrangebyscore(std::string_view key, double min, double max);
  StoreResult<std::uint64_t> zcard(std::string_view key);
  StoreResult<std::uint64_t> zcount(std::string_view key, double min, double max);
  StoreResult<std::optional<double>> zscore(std::string_view key, std::string_view member);

  // ---- Streams (stream.cc) ----
  //
  // Ids arrive as StreamId: callers turn the words "*", "-", "+" and "$" into ids or absent
  // values first. Every result is a copy made under the lock.

  // Adds an entry under the explicit id, which must lie above the stream's last id, or under
  // the next automatic id, then trims as xtrim with the same bounds would. A missing key gets
  // an empty stream first, which stays even when the id is refused. Fires stream_wakeup after
  // the lock when an entry was added.
  StoreResult<StreamId> xadd(std::string_view key, StreamFields fields, std::optional<StreamId> id,
                             const StreamTrim& trim = {});
  StoreResult<std::uint64_t> xlen(std::string_view key);
  // Removes the given ids that are present; an id given twice counts once.
  StoreResult<std::uint64_t> xdel(std::string_view key, std::span<const StreamId> ids);
  // The entries with start <= id <= end, ascending, at most `count`.
  StoreResult<std::vector<StreamEntry>> xrange(std::string_view key, StreamId start, StreamId end,
                                               std::optional<std::uint64_t> count);
  // Removes the oldest entries down to maxlen, then every entry below minid; the number
  // removed.
  StoreResult<std::uint64_t> xtrim(std::string_view key, const StreamTrim& trim);
  // Per (key, id) pair in order: the entries above the id, at most `count`; streams that
  // yield nothing and missing keys are left out. One key of another kind fails the call.
  StoreResult<StreamReadResult> xread(std::span<const Bytes> keys, std::span<const StreamId> ids,
                                      std::optional<std::uint64_t> count);
  // The stream's last id; none for a missing key or a key of another kind.
  std::optional<StreamId> stream_last_id(std::string_view key);
  // None for a missing key.
  StoreResult<std::optional<StreamInfo>> xinfo_stream(std::string_view key);

  // ---- Consumer groups (stream_groups.cc) ----
  //
  // A missing key or group is NoGroup, except where a comment says otherwise.

  // Passing StreamId::max() as start means the stream's last id at this moment. A missing key
  // is GroupNeedsKey unless mkstream, which creates an empty stream.
  StoreResult<void> xgroup_create(std::string_view key, std::string_view group, StreamId start,
                                  bool mkstream);
  // Whether a group was removed; false for a missing key.
  StoreResult<bool> xgroup_destroy(std::string_view key, std::string_view group);
  // Per (key, id text) pair in order: ">" delivers the entries above the group's last
  // delivered id and makes them pending for the consumer; any other text re-reads the
  // consumer's own pending entries from that id on (a text that does not parse reads as 0-0).
  // A failing pair ends the call; deliveries of earlier pairs stay.
  StoreResult<StreamReadResult> xreadgroup(std::string_view group, std::string_view consumer,
                                           std::span<const Bytes> keys,
                                           std::span<const std::string> id_texts,
                                           std::optional<std::uint64_t> count);
  // The number of the ids that were pending; 0 for a missing key or group.
  StoreResult<std::uint64_t> xack(std::string_view key, std::string_view group,
                                  std::span<const StreamId> ids);
  StoreResult<PendingSummary> xpending(std::string_view key, std::string_view group);
  // Pending entries with start <= id <= end (of one consumer when named, at least min_idle_ms
  // idle when given), ascending by id, at most `count`.
  StoreResult<std::vector<PendingDetail>> xpending_range(std::string_view key,
                                                         std::string_view group, StreamId start,
                                                         StreamId end, std::uint64_t count,
                                                         std::optional<std::string_view> consumer,
                                                         std::optional<std::uint64_t> min_idle_ms);
  // One report per group: "name", "consumers", "pending", "last-delivered-id". Empty for a
  // missing key.
  StoreResult<std::vector<TextMap>> xinfo_groups(std::string_view key);
  // One report per consumer: "name", "pending", "idle".
  StoreResult<std::vector<TextMap>> xinfo_consumers(std::string_view key, std::string_view group);

  // ---- Claiming pending entries (stream_claims.cc) ----

  // Moves each given id that is pending in the group (and idle long enough, unless force) to
  // the claimer; rows in the order of the ids.
  StoreResult<std::vector<ClaimedEntry>> xclaim(std::string_view key, std::string_view group,
                                                std::string_view claimer,
                                                std::span<const StreamId> ids,
                                                const ClaimOptions& options);
  // Claims the group's pending entries from `start` on that are idle at least min_idle_ms, in
  // id order, at most `count`.
  StoreResult<AutoClaimResult> xautoclaim(std::string_view key, std::string_view group,
                                          std::string_view claimer, std::uint64_t min_idle_ms,
                                          StreamId start, std::optional<std::uint64_t> count);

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
  StoreResult<std::uint64_t> push(std::string_view key, std::span<const Bytes> values, ListEnd end);
  // Up to KeySpace::kShrinkStepsPerPass shrink steps of the key map, each under the write lock
  // on its own, while a move goes on. A move starts only in the first step, with a table made
  // beforehand without the lock; the step that ends a move ends the pass, so that a second move,
  // which removals during the first may call for, gets its table from the next pass.
  void release_spare_capacity();
  // The pushes, moves and appends give the key map's write lock back, then fire the signal
  // their rule (wake_rule.h) calls for: fired under the lock, a woken waiter would block on it
  // at once. A waiter that looked before the change armed before it looked, and the lock orders
  // its look before this firing, so it is not missed.
  template <typename T>
  void wake_after_unlock(std::unique_lock<KeyMapLock>& lock, WakeRule rule,
                         const StoreResult<T>& result) {
    lock.unlock();
    if (!rule.calls_for(result)) return;
    (rule.target == WakeTarget::kList ? list_wakeup_ : stream_wakeup_)->fire();
  }

  WallClockMs wall_clock_ms_;
  std::shared_ptr<platform::runtime::WakeSignal> stream_wakeup_;
  std::shared_ptr<platform::runtime::WakeSignal> list_wakeup_;
  mutable KeyMapLock data_mutex_;
  KeySpace data_;
  PassObserver pass_observer_;
  mutable platform::runtime::ForkSafeSharedMutex scripts_mutex_;
  ScriptCache scripts_;
  mutable platform::runtime::ForkSafeSharedMutex pubsub_mutex_;
  PubSubRegistry pubsub_;
  std::atomic<bool> shutdown_{false};
};

}  // namespace halyard::store
