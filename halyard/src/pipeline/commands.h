// The handlers of the pipeline commands. Each reads its entry's items and options, converts
// them with the binding's converters, calls one Store operation and builds the result with the
// binding's result builders; every failure is the entry's exception, returned, never raised.
// Commands of one common form are templates over the store operation and the result builder
// (the first part); the others have a handler of their own (the second part).
//
// Threading: run by the dispatcher on the calling Python thread under the interpreter lock; each
// store operation takes the store's own locks.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/lib/sorted_set_methods.h"
#include "halyard/src/pipeline/dispatch.h"
#include "halyard/src/pipeline/entry_arguments.h"
#include "halyard/src/store/store.h"
#include "platform/python/binder.h"

namespace halyard::pipeline {

namespace detail {

template <class T>
inline constexpr bool kIsStoreResult = false;
template <class T>
inline constexpr bool kIsStoreResult<store::StoreResult<T>> = true;

}  // namespace detail

// The store's answer through `convert`; a StoreError through to_response_error.
template <class Answer, class Convert>
Result<Ref> reply(Answer&& answer, Convert convert) {
  if constexpr (detail::kIsStoreResult<std::remove_cvref_t<Answer>>) {
    return lib::converted_reply(std::forward<Answer>(answer), convert);
  } else {
    return convert(answer);
  }
}

// ---- Common forms ----

// Item 0 is the key.
template <auto Operation, auto Convert>
Result<Ref> key_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> key = bytes_item(entry, 0);
  if (!key) return platform::python::fail(std::move(key.error()));
  return reply((store.*Operation)(*key), Convert);
}

// Item 0 is the key, item 1 a field, member or value.
template <auto Operation, auto Convert>
Result<Ref> key_and_bytes_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> key = bytes_item(entry, 0);
  if (!key) return platform::python::fail(std::move(key.error()));
  Result<lib::ArgumentBytes> second = bytes_item(entry, 1);
  if (!second) return platform::python::fail(std::move(second.error()));
  return reply((store.*Operation)(*key, *second), Convert);
}

// Item 0 is the key, every later item a field, member or value (possibly none).
template <auto Operation, auto Convert>
Result<Ref> key_and_rest_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> key = bytes_item(entry, 0);
  if (!key) return platform::python::fail(std::move(key.error()));
  Result<std::vector<store::Bytes>> rest = lib::collect_bytes_args(entry.items_from(1));
  if (!rest) return platform::python::fail(std::move(rest.error()));
  return reply((store.*Operation)(*key, *rest), Convert);
}

// Every item is a key (possibly none).
template <auto Operation, auto Convert>
Result<Ref> keys_command(store::Store& store, const EntryArguments& entry) {
  Result<std::vector<store::Bytes>> keys = lib::collect_bytes_args(entry.items_from(0));
  if (!keys) return platform::python::fail(std::move(keys.error()));
  return reply((store.*Operation)(*keys), Convert);
}

// Item 0 is the key, items 1 and 2 the min and max score bounds.
template <auto Operation, auto Convert>
Result<Ref> score_range_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(3); !held) {
    return platform::python::fail(std::move(held.error()));
  }
  Result<lib::KeyAndBounds> range = lib::key_and_bounds(entry[0], entry[1], entry[2]);
  if (!range) return platform::python::fail(std::move(range.error()));
  return reply((store.*Operation)(range->key, range->min, range->max), Convert);
}

// ---- Keys and strings ----
Result<Ref> set_command(store::Store& store, const EntryArguments& entry);
Result<Ref> setex_command(store::Store& store, const EntryArguments& entry);
Result<Ref> keys_pattern_command(store::Store& store, const EntryArguments& entry);
Result<Ref> delete_command(store::Store& store, const EntryArguments& entry);
Result<Ref> expire_command(store::Store& store, const EntryArguments& entry);

// ---- Hashes ----
Result<Ref> hset_command(store::Store& store, const EntryArguments& entry);
Result<Ref> hincrby_command(store::Store& store, const EntryArguments& entry);

// ---- Sorted sets ----
Result<Ref> zadd_command(store::Store& store, const EntryArguments& entry);
Result<Ref> zrange_command(store::Store& store, const EntryArguments& entry);
Result<Ref> zrangebyscore_command(store::Store& store, const EntryArguments& entry);
Result<Ref> zrangestore_command(store::Store& store, const EntryArguments& entry);

// ---- Lists ----
Result<Ref> lpop_command(store::Store& store, const EntryArguments& entry);
Result<Ref> rpop_command(store::Store& store, const EntryArguments& entry);
Result<Ref> lrange_command(store::Store& store, const EntryArguments& entry);
Result<Ref> lindex_command(store::Store& store, const EntryArguments& entry);
Result<Ref> linsert_command(store::Store& store, const EntryArguments& entry);
Result<Ref> lrem_command(store::Store& store, const EntryArguments& entry);
Result<Ref> lset_command(store::Store& store, const EntryArguments& entry);
Result<Ref> ltrim_command(store::Store& store, const EntryArguments& entry);
Result<Ref> lmove_command(store::Store& store, const EntryArguments& entry);
Result<Ref> rpoplpush_command(store::Store& store, const EntryArguments& entry);

// ---- Streams ----
Result<Ref> xadd_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xdel_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xtrim_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xrange_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xread_command(store::Store& store, const EntryArguments& entry);

// ---- Consumer groups ----
Result<Ref> xgroup_create_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xgroup_destroy_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xreadgroup_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xack_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xautoclaim_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xclaim_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xpending_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xpending_range_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xinfo_groups_command(store::Store& store, const EntryArguments& entry);
Result<Ref> xinfo_consumers_command(store::Store& store, const EntryArguments& entry);

// ---- Scripts and publish ----
Result<Ref> eval_command(store::Store& store, const EntryArguments& entry);
Result<Ref> evalsha_command(store::Store& store, const EntryArguments& entry);
Result<Ref> script_load_command(store::Store& store, const EntryArguments& entry);
Result<Ref> script_exists_command(store::Store& store, const EntryArguments& entry);
Result<Ref> publish_command(store::Store& store, const EntryArguments& entry);

}  // namespace halyard::pipeline
