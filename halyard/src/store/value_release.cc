#include "halyard/src/store/value_release.h"

#include <atomic>
#include <utility>

#include "platform/runtime/scheduler.h"

namespace halyard::store {
namespace {

std::atomic<ReleaseObserver> observer{nullptr};

// Hands `held` to a worker to free there; where no worker takes it, it is freed here on the way
// out, wherever it then is.
template <typename Held>
void free_on_worker(Held held) noexcept {
  try {
    platform::runtime::post([held = std::move(held)]() mutable {
      { const Held freed = std::move(held); }
      if (const ReleaseObserver notify = observer.load(std::memory_order_acquire)) notify();
    });
  } catch (...) {
  }
}

}  // namespace

std::size_t element_count(const ValueData& value) noexcept {
  switch (value.kind()) {
    case ValueKind::String:
      return 1;
    case ValueKind::Hash:
      return value.as_hash()->size();
    case ValueKind::Set:
      return value.as_set()->size();
    case ValueKind::List:
      return value.as_list()->size();
    case ValueKind::SortedSet:
      return value.as_sorted_set()->size();
    case ValueKind::Stream:
      return value.as_stream()->entries.size() + value.as_stream()->groups.size();
  }
  return 1;
}

void release_container_value(ValueData value) noexcept {
  if (element_count(value) > kLargeValueElements) free_on_worker(std::move(value));
}

void release_values(DroppedValues values, DroppedKeys keys) noexcept {
  // The count stops once it passes the bound: reading each value's size is a cache miss, a
  // millisecond in all for 20,000 values, and past the bound the answer is known.
  std::size_t elements = 0;
  for (const ValueData& value : values) {
    if (value.kind() != ValueKind::String) elements += element_count(value);
    if (elements > kLargeValueElements) break;
  }
  // Few elements in all: freed here, as `values` goes.
  if (elements <= kLargeValueElements) return;
  // A String is one block: freed here, as release_value frees it; the rest go to a worker.
  for (ValueData& value : values) {
    if (value.kind() == ValueKind::String) value = ValueData();
  }
  // Members go in reverse order: the names first.
  struct Dropped {
    DroppedValues values;
    DroppedKeys keys;
  };
  free_on_worker(Dropped{std::move(values), std::move(keys)});
}

void observe_worker_releases(ReleaseObserver notify) noexcept {
  observer.store(notify, std::memory_order_release);
}

}  // namespace halyard::store
