/*
 * Carries out the pipeline's list commands. Commands with the same argument layout share a reader:
 * pop serves both pops, key_number_value serves lrem and lset, and key_and_range serves lrange and
 * ltrim. Each command finishes its conversions before it calls the store, and passes the store's
 * result to reply with the function that builds the Python object. Words such as a direction or an
 * insert position are read as text first and parsed later, and a word that does not parse becomes
 * a response error.
 */
#include <optional>
#include <string>
#include <utility>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/list_methods.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/pipeline/commands.h"
#include "halyard/src/store/list.h"

namespace halyard::pipeline {

namespace py = platform::python;

namespace {

// Takes no argument because ltrim and lset use it for calls whose success carries no value to
// convert.
Result<Ref> true_object() { return lib::bool_object(true); }

// lpop and rpop: the key, then the optional count, which must not be negative.
template <auto Pop>
Result<Ref> pop(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  Result<std::optional<std::int64_t>> given = optional_option(entry, Option::kCount, py::to_i64);
  if (!given) return py::fail(std::move(given.error()));
  // The count is read as a signed number so that a negative one arrives here intact and can be
  // refused before it turns unsigned.
  Result<std::optional<std::uint64_t>> count = lib::pop_count(*given);
  if (!count) return py::fail(std::move(count.error()));
  // Pop is a member function pointer fixed at compile time, so lpop and rpop differ only in this
  // call.
  return reply((store.*Pop)(*name, *count), lib::pop_result_object);
}

// The key at item 0, a signed int at item 1 and a value at item 2, as lrem and lset take them.
struct KeyNumberValue {
  lib::ArgumentBytes key;
  std::int64_t number = 0;
  // Held as store::Bytes, unlike the key, because lset moves it into the store; lrem only passes
  // it along.
  store::Bytes value;
};

// Reads the items in order and stops at the first failure, so a bad key hides a bad number, and a
// bad number hides a bad value.
Result<KeyNumberValue> key_number_value(const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  Result<std::int64_t> number = i64_item(entry, 1);
  if (!number) return py::fail(std::move(number.error()));
  Result<store::Bytes> value = item_as(entry, 2, lib::extract_bytes);
  if (!value) return py::fail(std::move(value.error()));
  return KeyNumberValue{std::move(*name), *number, std::move(*value)};
}

// Returns the option's text, or the fallback when the option is absent. The word is not checked
// here: lmove_command hands it to parse_direction, so an unknown word passes through this function
// without an error.
Result<std::string> direction_word(const EntryArguments& entry, Option name, const char* fallback) {
  Result<std::optional<std::string>> word = optional_option(entry, name, lib::extract_text);
  if (!word) return py::fail(std::move(word.error()));
  return word->value_or(fallback);
}

}  // namespace

Result<Ref> lpop_command(store::Store& store, const EntryArguments& entry) {
  return pop<&store::Store::lpop>(store, entry);
}

Result<Ref> rpop_command(store::Store& store, const EntryArguments& entry) {
  return pop<&store::Store::rpop>(store, entry);
}

Result<Ref> lrange_command(store::Store& store, const EntryArguments& entry) {
  Result<KeyAndRange> range = key_and_range(entry);
  if (!range) return py::fail(std::move(range.error()));
  return reply(store.lrange(range->key, range->start, range->end), lib::bytes_list);
}

Result<Ref> ltrim_command(store::Store& store, const EntryArguments& entry) {
  Result<KeyAndRange> range = key_and_range(entry);
  if (!range) return py::fail(std::move(range.error()));
  // The store call returns nothing to show, so success is reported as True.
  return reply(store.ltrim(range->key, range->start, range->end), true_object);
}

Result<Ref> lindex_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  // The index is signed and goes to the store as given; nothing here resolves a negative one
  // against the list's length.
  Result<std::int64_t> index = i64_item(entry, 1);
  if (!index) return py::fail(std::move(index.error()));
  return reply(store.lindex(*name, *index), lib::optional_bytes_object);
}

Result<Ref> lrem_command(store::Store& store, const EntryArguments& entry) {
  Result<KeyNumberValue> read = key_number_value(entry);
  if (!read) return py::fail(std::move(read.error()));
  return reply(store.lrem(read->key, read->number, read->value), lib::count_object);
}

Result<Ref> lset_command(store::Store& store, const EntryArguments& entry) {
  Result<KeyNumberValue> read = key_number_value(entry);
  if (!read) return py::fail(std::move(read.error()));
  // read is not used again, so its value can be moved out; the key and number are still passed
  // from the same struct.
  return reply(store.lset(read->key, read->number, std::move(read->value)), true_object);
}

Result<Ref> linsert_command(store::Store& store, const EntryArguments& entry) {
  // The count is checked in two steps so that the position word at item 1 is converted before the
  // full four items are demanded. An entry of three items whose item 1 is not text therefore fails
  // on the text, not on the count.
  if (Result<void> held = entry.require(2); !held) return py::fail(std::move(held.error()));
  Result<std::string> where = lib::extract_text(entry[1]);
  if (!where) return py::fail(std::move(where.error()));
  if (Result<void> held = entry.require(4); !held) return py::fail(std::move(held.error()));
  Result<lib::ArgumentBytes> name = lib::extract_bytes_view(entry[0]);
  if (!name) return py::fail(std::move(name.error()));
  Result<lib::ArgumentBytes> pivot = lib::extract_bytes_view(entry[2]);
  if (!pivot) return py::fail(std::move(pivot.error()));
  Result<store::Bytes> value = lib::extract_bytes(entry[3]);
  if (!value) return py::fail(std::move(value.error()));
  // The word is parsed only after the key, pivot and value have converted, so an unknown position
  // is reported last.
  store::StoreResult<store::InsertPosition> position = store::parse_insert_position(*where);
  if (!position) return py::fail(lib::to_response_error(position.error()));
  return reply(store.linsert(*name, *position, *pivot, std::move(*value)), lib::int_object);
}

Result<Ref> lmove_command(store::Store& store, const EntryArguments& entry) {
  if (Result<void> held = entry.require(2); !held) return py::fail(std::move(held.error()));
  // With neither option given, the element leaves the left end of the source and joins the right
  // end of the destination. Both words are read before the keys, so a src of the wrong type is
  // reported ahead of a bad key.
  Result<std::string> src = direction_word(entry, Option::kSrc, "LEFT");
  if (!src) return py::fail(std::move(src.error()));
  Result<std::string> dest = direction_word(entry, Option::kDest, "RIGHT");
  if (!dest) return py::fail(std::move(dest.error()));
  Result<lib::ArgumentBytes> source = lib::extract_bytes_view(entry[0]);
  if (!source) return py::fail(std::move(source.error()));
  Result<lib::ArgumentBytes> destination = lib::extract_bytes_view(entry[1]);
  if (!destination) return py::fail(std::move(destination.error()));
  // Parsing waits until both keys have converted. A bad key is thus reported before a word that
  // names no list end.
  store::StoreResult<store::ListEnd> from = store::parse_direction(*src);
  if (!from) return py::fail(lib::to_response_error(from.error()));
  store::StoreResult<store::ListEnd> to = store::parse_direction(*dest);
  if (!to) return py::fail(lib::to_response_error(to.error()));
  return reply(store.lmove(*source, *destination, *from, *to), lib::optional_bytes_object);
}

Result<Ref> rpoplpush_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> source = bytes_item(entry, 0);
  if (!source) return py::fail(std::move(source.error()));
  Result<lib::ArgumentBytes> destination = bytes_item(entry, 1);
  if (!destination) return py::fail(std::move(destination.error()));
  // This is lmove with fixed ends: from a source of a, b, c and a destination of x, c moves and
  // the destination becomes c, x.
  return reply(store.lmove(*source, *destination, store::ListEnd::Right, store::ListEnd::Left),
               lib::optional_bytes_object);
}

}  // namespace halyard::pipeline
