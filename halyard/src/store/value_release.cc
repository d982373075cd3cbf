#include "halyard/src/store/value_release.h"

#include <atomic>
#include <utility>

#include "halyard/src/store/freed_memory.h"
#include "platform/runtime/scheduler.h"

namespace halyard::store {
namespace {

std::atomic<ReleaseObserver> observer{nullptr};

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

std::size_t release_container_value(ValueData value) noexcept {
  const std::size_t elements = element_count(value);
  if (elements <= kLargeValueElements) return elements;
  try {
    platform::runtime::post([held = std::move(value), elements]() mutable {
      { const ValueData freed = std::move(held); }
      count_freed_elements(elements);
      if (const ReleaseObserver notify = observer.load(std::memory_order_acquire)) notify();
    });
    return 0;
  } catch (...) {
    // No worker to hand it to: the value, wherever it now is, is freed here on the way out.
    return elements;
  }
}

void release_values(std::vector<ValueData> values) noexcept {
  std::size_t elements = 0;
  for (ValueData& value : values) {
    // A String is one block: freed here, as release_value frees it, and never counted.
    if (value.kind() == ValueKind::String) {
      value = ValueData();
    } else {
      elements += element_count(value);
    }
  }
  if (elements <= kLargeValueElements) return;
  try {
    platform::runtime::post([held = std::move(values)]() mutable {
      // One by one, each counted as it goes, so the merges keep their pace however many.
      for (ValueData& value : held) {
        if (value.kind() == ValueKind::String) continue;
        const std::size_t freed = element_count(value);
        { const ValueData gone = std::move(value); }
        count_freed_elements(freed);
      }
      if (const ReleaseObserver notify = observer.load(std::memory_order_acquire)) notify();
    });
  } catch (...) {
    // No worker to hand them to: they are freed here on the way out.
  }
}

void observe_worker_releases(ReleaseObserver notify) noexcept {
  observer.store(notify, std::memory_order_release);
}

}  // namespace halyard::store
