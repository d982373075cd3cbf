// Freeing the values that the store drops: a removal, an overwrite, the expiry pass or a script
// hands each dropped value to release_value(). A value of more than kLargeValueElements
// elements (fields, members, list elements, stream entries) is freed on a runtime worker, so
// that the call that dropped it, and the key map's lock, are not held for as long as freeing
// millions of elements takes; a smaller value, and every String (one block), is freed at once.
//
// A value handed off belongs to the worker task alone: nothing else names it, it holds no
// Python object, and its byte strings count their sharers atomically, so freeing it on another
// thread changes no answer. The tasks run on the process-wide runtime, which lives for the
// process: at exit a free still queued is simply not run. In a child made by fork() the frees
// the parent had queued stay behind (their memory is the parent's copy); frees handed off in
// the child run on the child's own runtime.
//
// Threading: release_value() may be called from any thread, under any store lock: handing off
// takes only the runtime's queue lock (a fork participant of the inner rank).
#pragma once

#include <cstddef>
#include <utility>

#include "absl/container/inlined_vector.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/value.h"

namespace halyard::store {

inline constexpr std::size_t kLargeValueElements = 1024;

// Fields, members, elements or entries of the value; 1 for a String.
std::size_t element_count(const ValueData& value) noexcept;

// A value of any other kind: freed on a worker when it holds more than kLargeValueElements
// elements, else at once.
void release_container_value(ValueData value) noexcept;

// A String is one block and never large: it is freed here without a call out of line, which
// keeps the overwrite of a string key, the commonest drop, as cheap as it was.
inline void release_value(ValueData value) noexcept {
  if (value.kind() == ValueKind::String) return;
  release_container_value(std::move(value));
}

// The values a command drops together. One is held in place, so that the common delete of one
// key allocates nothing for it.
using DroppedValues = absl::InlinedVector<ValueData, 1>;

// The names of the keys a command removed together, each a block of the key map's slabs
// (key_map.h) unless a map given whole brought it from the heap. In a large store they lie
// a page apart each: each give-back is a cache miss, which a worker can pay instead.
using DroppedKeys = absl::InlinedVector<Bytes, 1>;

// Values dropped together, with the lock that guarded them given back: the Strings are freed
// here, as release_value frees them; the others too when they hold kLargeValueElements elements
// or fewer in all, else together on a worker, so that a command that drops many values of a
// thousand elements each, none of them large alone, does not free them all on its caller's
// thread. The names given (`keys`) go with the values that are not Strings: freed here when
// those are, else on the worker, before them.
void release_values(DroppedValues values, DroppedKeys keys = {}) noexcept;

// Called on the worker after each value, or batch of values, freed there; null for none. For tests,
// which need to see that a free happened off their own thread.
using ReleaseObserver = void (*)();
void observe_worker_releases(ReleaseObserver observer) noexcept;

}  // namespace halyard::store
