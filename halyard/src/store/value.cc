#include "halyard/src/store/value.h"

#include <type_traits>

namespace halyard::store {

namespace {

// The payload of a value with slabs: the container, then the slabs its strings are made in.
template <typename Container>
struct WithSlabs {
  Container container;
  ElementSlabs* slabs;
};

template <typename Container>
ElementSlabs* slabs_after(void* payload) noexcept {
  return static_cast<WithSlabs<Container>*>(payload)->slabs;
}

// Calls `visit` with the container type of a hash, set, list, sorted set or stream, as a
// std::type_identity; any other kind is left alone.
template <typename Visit>
void on_container_type(ValueKind kind, Visit&& visit) {
  switch (kind) {
    case ValueKind::Hash:
      return visit(std::type_identity<HashValue>{});
    case ValueKind::Set:
      return visit(std::type_identity<SetValue>{});
    case ValueKind::List:
      return visit(std::type_identity<ListValue>{});
    case ValueKind::SortedSet:
      return visit(std::type_identity<SortedSetValue>{});
    case ValueKind::Stream:
      return visit(std::type_identity<StreamValue>{});
    default:
      return;
  }
}

// Frees a payload with slabs: the elements first, which give their blocks back, then the slabs,
// which go once no block of theirs is held anywhere else.
template <typename Container>
void destroy_with_slabs(void* payload) noexcept {
  auto* held = static_cast<WithSlabs<Container>*>(payload);
  ElementSlabs* slabs = held->slabs;
  slabs->begin_drop();
  delete held;
  slabs->end_drop();
}

// The container again, its strings made in `slabs`.
HashValue in_slabs(const HashValue& hash, ElementSlabs& slabs) {
  return hash_in_slabs(hash, slabs);
}

SetValue in_slabs(const SetValue& set, ElementSlabs& slabs) {
  SetValue moved(0, set.hash_function());
  moved.reserve(set.size());
  for (const Bytes& member : set) moved.insert(slabs.make(member));
  return moved;
}

SortedSetValue in_slabs(const SortedSetValue& sorted_set, ElementSlabs& slabs) {
  SortedSetValue moved;
  for (const ScoredMember& entry : sorted_set.index())
    moved.insert(entry.member, entry.score, &slabs);
  return moved;
}

// The groups are copied as they are: their names and consumers' names are few, and stay on the
// heap.
StreamValue in_slabs(const StreamValue& stream, ElementSlabs& slabs) {
  StreamValue moved{stream.groups, {}, stream.last_id};
  for (const auto& [id, fields] : stream.entries)
    moved.entries.emplace_hint(moved.entries.end(), id, EntryFields(fields, &slabs));
  return moved;
}

ListValue in_slabs(const ListValue& list, ElementSlabs& slabs) {
  ListValue moved;
  for (const Bytes& element : list) moved.push_back(slabs.make(element));
  return moved;
}

// What counts towards kSlabElements: a stream's entries, any other container's elements.
std::size_t element_count(const StreamValue& stream) { return stream.entries.size(); }
template <typename Container>
std::size_t element_count(const Container& container) {
  return container.size();
}

}  // namespace

ValueData ValueData::from_string(Bytes bytes) {
  if (bytes.in_slab()) bytes = Bytes(bytes.view());
  return ValueData(bytes.into_raw(), ValueKind::String);
}

ElementSlabs* ValueData::slabs_after_payload() const noexcept {
  ElementSlabs* slabs = nullptr;
  on_container_type(
      kind(), [&](auto type) { slabs = slabs_after<typename decltype(type)::type>(payload()); });
  return slabs;
}

void ValueData::give_slabs_when_large(std::size_t coming) {
  if ((word_ & kHasSlabs) != 0) return;
  on_container_type(kind(), [&](auto type) {
    using Container = typename decltype(type)::type;
    auto* container = static_cast<Container*>(payload());
    if (element_count(*container) + coming < kSlabElements) return;
    ElementSlabs* slabs = ElementSlabs::create();
    WithSlabs<Container>* held = nullptr;
    try {
      held = new WithSlabs<Container>{in_slabs(*container, *slabs), slabs};
    } catch (...) {
      slabs->begin_drop();
      slabs->end_drop();
      throw;
    }
    delete container;
    word_ = reinterpret_cast<std::uintptr_t>(held) | (word_ & kTagMask) | kHasSlabs;
  });
}

ValueData ValueData::from_hash(HashValue hash) {
  return ValueData(new HashValue(std::move(hash)), ValueKind::Hash);
}

ValueData ValueData::from_set(SetValue set) {
  return ValueData(new SetValue(std::move(set)), ValueKind::Set);
}

ValueData ValueData::from_list(ListValue list) {
  return ValueData(new ListValue(std::move(list)), ValueKind::List);
}

ValueData ValueData::from_sorted_set(SortedSetValue sorted_set) {
  return ValueData(new SortedSetValue(std::move(sorted_set)), ValueKind::SortedSet);
}

ValueData ValueData::from_stream(StreamValue stream) {
  return ValueData(new StreamValue(std::move(stream)), ValueKind::Stream);
}

ValueData& ValueData::operator=(ValueData&& other) noexcept {
  if (this != &other) {
    destroy();
    word_ = std::exchange(other.word_, 0);
  }
  return *this;
}

ValueData ValueData::clone() const {
  ValueData copy = shallow_clone();
  // A copy of a value with slabs makes its strings in slabs of its own, so that it keeps none
  // of this value's; any other copy shares them, and they are on the heap.
  if (slabs() != nullptr) copy.give_slabs_when_large(kSlabElements);
  return copy;
}

ValueData ValueData::shallow_clone() const {
  switch (kind()) {
    case ValueKind::String:
      return from_string(string());
    case ValueKind::Hash:
      return from_hash(*as_hash());
    case ValueKind::Set:
      return from_set(*as_set());
    case ValueKind::List:
      return from_list(*as_list());
    case ValueKind::SortedSet:
      return from_sorted_set(*as_sorted_set());
    case ValueKind::Stream:
      return from_stream(*as_stream());
  }
  return ValueData();
}

void ValueData::destroy() noexcept {
  if (kind() == ValueKind::String) {
    Bytes::from_raw(payload());  // adopts the block and releases it
  } else {
    on_container_type(kind(), [&](auto type) {
      using Container = typename decltype(type)::type;
      if ((word_ & kHasSlabs) != 0) {
        destroy_with_slabs<Container>(payload());
      } else {
        delete static_cast<Container*>(payload());
      }
    });
  }
  word_ = 0;
}

Entry Entry::new_string(Bytes value, std::optional<TimeToLive> ttl, Instant now) {
  return Entry{ValueData::from_string(std::move(value)),
               ttl ? Deadline::at(saturating_deadline(now, *ttl)) : Deadline::none()};
}

Entry Entry::new_hash() { return Entry{ValueData::from_hash(new_hash_value()), Deadline::none()}; }

Entry Entry::new_set() { return Entry{ValueData::from_set(new_set_value()), Deadline::none()}; }

Entry Entry::new_list() { return Entry{ValueData::from_list(ListValue()), Deadline::none()}; }
Entry Entry::new_sorted_set() {
  return Entry{ValueData::from_sorted_set(SortedSetValue()), Deadline::none()};
}
Entry Entry::new_stream() { return Entry{ValueData::from_stream(StreamValue{}), Deadline::none()}; }

}  // namespace halyard::store
