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

// The container for a payload with slabs: moved as it is, its strings made in the slabs after
// (make_in_slabs), so that its table is kept rather than built anew beside it.
template <typename Container>
Container for_slabs(Container& container, ElementSlabs&) {
  return std::move(container);
}

// A stream is built anew: its entries' tables go into the slabs with their strings.
// The groups are copied as they are: their names and consumers' names are few, and stay on the
// heap.
StreamValue for_slabs(StreamValue& stream, ElementSlabs& slabs) {
  StreamValue moved{stream.groups, {}, stream.last_id};
  for (const auto& [id, fields] : stream.entries)
    moved.entries.emplace_hint(moved.entries.end(), id, EntryFields(fields, &slabs));
  return moved;
}

// The container's strings made in `slabs`, in place. A failure leaves the strings not yet made
// on the heap, where a value with slabs may keep strings.
void make_in_slabs(HashValue& hash, ElementSlabs& slabs) { move_into_slabs(hash, slabs); }

void make_in_slabs(SetValue& set, ElementSlabs& slabs) {
  remake_in_place(set, [&](SetValue::node_type& node) { node.value() = slabs.make(node.value()); });
}

void make_in_slabs(ListValue& list, ElementSlabs& slabs) {
  for (Bytes& element : list) element = slabs.make(element);
}

void make_in_slabs(SortedSetValue& sorted_set, ElementSlabs& slabs) {
  sorted_set.make_members_in(slabs);
}
void make_in_slabs(StreamValue&, ElementSlabs&) {}

// Calls `visit` with each string of the container that its slabs would hold.
template <typename Visit>
void for_each_string(const HashValue& hash, Visit&& visit) {
  for (const auto& [field, value] : hash) {
    visit(field);
    visit(value);
  }
}
template <typename Visit>
void for_each_string(const SortedSetValue& sorted_set, Visit&& visit) {
  for (const ScoredMember& entry : sorted_set.index()) visit(entry.member);
}
template <typename Container, typename Visit>
void for_each_string(const Container& container, Visit&& visit) {
  for (const Bytes& element : container) visit(element);
}

// How many slab blocks each element of the container holds at least: a hash's field and value,
// a stream entry's table (its strings are not counted, as an entry may have none).
template <typename Container>
constexpr std::size_t blocks_per_element = 1;
template <>
constexpr std::size_t blocks_per_element<HashValue> = 2;

// What the container's strings take as heap blocks of their own.
template <typename Container>
std::size_t heap_bytes_of(const Container& container) {
  std::size_t bytes = 0;
  for_each_string(container,
                  [&](const Bytes& string) { bytes += ElementSlabs::heap_bytes(string.size()); });
  return bytes;
}

// A stream's entries count their tables too, which its slabs hold with the strings.
std::size_t heap_bytes_of(const StreamValue& stream) {
  std::size_t bytes = 0;
  for (const auto& [id, fields] : stream.entries) bytes += fields.heap_bytes();
  return bytes;
}

// What counts towards kSlabElements: a stream's entries, any other container's elements.
std::size_t element_count(const StreamValue& stream) { return stream.entries.size(); }
template <typename Container>
std::size_t element_count(const Container& container) {
  return container.size();
}

}  // namespace

ValueData ValueData::from_string(Bytes bytes) {
  static_assert(static_cast<std::uintptr_t>(ValueKind::String) == 0,
                "a String's word is its block's address");
  return ValueData(bytes.into_raw(), ValueKind::String);
}

ElementSlabs* ValueData::slabs_after_payload() const noexcept {
  ElementSlabs* slabs = nullptr;
  on_container_type(
      kind(), [&](auto type) { slabs = slabs_after<typename decltype(type)::type>(payload()); });
  return slabs;
}

void ValueData::give_slabs_for(std::size_t coming, std::optional<std::size_t> coming_heap_bytes) {
  if (has_slabs()) return;
  on_container_type(kind(), [&](auto type) {
    using Container = typename decltype(type)::type;
    auto* container = static_cast<Container*>(payload());
    const std::size_t elements = element_count(*container);
    if (elements + coming < kSlabElements) return;
    const std::size_t heap_bytes = heap_bytes_of(*container);
    // Coming elements not otherwise known are taken to be like the ones the value has.
    const std::size_t coming_bytes = coming_heap_bytes
                                         ? *coming_heap_bytes
                                         : (elements == 0 ? 0 : heap_bytes / elements * coming);
    // The slabs take no more than the strings would on the heap, less what the slabs' pointer
    // adds to the payload's block and a 64th, for the holes that the small blocks replaced by
    // the slabs (the caller's copies, the container before) leave in the allocator.
    constexpr std::size_t kGrowth = ElementSlabs::heap_block_bytes(sizeof(WithSlabs<Container>)) -
                                    ElementSlabs::heap_block_bytes(sizeof(Container));
    const std::size_t worth = heap_bytes + coming_bytes;
    const std::size_t kept_back = worth / 64 + kGrowth;
    ElementSlabs* slabs = ElementSlabs::create(
        worth > kept_back ? worth - kept_back : 0,
        ElementSlabs::most_slot_bytes(worth, (elements + coming) * blocks_per_element<Container>));
    WithSlabs<Container>* held = nullptr;
    try {
      held = new WithSlabs<Container>{for_slabs(*container, *slabs), slabs};
    } catch (...) {
      slabs->begin_drop();
      slabs->end_drop();
      throw;
    }
    delete container;
    word_ = reinterpret_cast<std::uintptr_t>(held) | (word_ & kTagMask) | kHasSlabs;
    make_in_slabs(held->container, *slabs);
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
  if (slabs() != nullptr) copy.give_slabs_for(kSlabElements, 0);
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
    Bytes::from_raw(string_block());  // adopts the block and releases it
  } else {
    on_container_type(kind(), [&](auto type) {
      using Container = typename decltype(type)::type;
      if (has_slabs()) {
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
