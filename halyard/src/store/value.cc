#include "halyard/src/store/value.h"

namespace halyard::store {

ValueData ValueData::from_string(Bytes bytes) noexcept {
  return ValueData(bytes.into_raw(), ValueKind::String);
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
  switch (kind()) {
    case ValueKind::String:
      Bytes::from_raw(payload());  // adopts the block and releases it
      break;
    case ValueKind::Hash:
      delete as_hash();
      break;
    case ValueKind::Set:
      delete as_set();
      break;
    case ValueKind::List:
      delete as_list();
      break;
    case ValueKind::SortedSet:
      delete as_sorted_set();
      break;
    case ValueKind::Stream:
      delete as_stream();
      break;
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
