/*
 * Runs list operations in a fixed order: read the arguments, make one call on the instance's
 * store, and hand its result to resolved_reply with a converter that fits the result type. Integer
 * parameters arrive already converted in `typed`, because the method entry calls convert before
 * run, so a bad integer is reported ahead of a bad name. An argument that fails to convert ends
 * the call before the store is reached, which leaves the lists as they were. push, pop and move
 * hold the steps shared by their pairs of methods.
 */
#include "halyard/src/lib/list_methods.h"

#include <string>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/store/list.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

// The name and one more byte argument at `position`.
struct NameAndBytes {
  ArgumentBytes name;
  store::Bytes value;
};

// `position` counts from the name at 0, as in the method's signature: 2 is the value of lset and
// lrem and the refvalue of linsert. The name is read first, so its error wins when both are bad.
Result<NameAndBytes> name_and_bytes(const BoundArguments& args, std::size_t position) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<store::Bytes> value = extract_bytes(args.given(position));
  if (!value) return py::fail(std::move(value.error()));
  return NameAndBytes{std::move(*name), std::move(*value)};
}

// Takes the monostate only to fit the converter form resolved_reply calls; lset and ltrim have no
// result of their own to show.
Result<Ref> true_object(std::monostate) { return bool_object(true); }

// A StoreResult<void> as the monostate that resolved_reply converts.
store::StoreResult<std::monostate> done(store::StoreResult<void> result) {
  if (!result) return tl::unexpected(std::move(result.error()));
  return std::monostate{};
}

// All values are converted before push_values runs, so one bad value among several means that none
// of them is pushed.
template <class Push>
Result<Ref> push(HalyardObject& self, const BoundArguments& args, Push push_values) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<std::vector<store::Bytes>> values = collect_bytes_args(args.rest());
  if (!values) return py::fail(std::move(values.error()));
  return resolved_reply(push_values(*self.store, *name, *values), count_object);
}

// The sign of the count is checked before pop_values runs, so a negative count removes nothing. A
// count of 0 reaches the store as a present 0, distinct from no count.
template <class Pop>
Result<Ref> pop(HalyardObject& self, const BoundArguments& args, const OptionalCount::Typed& typed,
                Pop pop_values) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<std::optional<std::uint64_t>> count = pop_count(typed.count);
  if (!count) return py::fail(std::move(count.error()));
  return resolved_reply(pop_values(*self.store, *name, *count), pop_result_object);
}

Result<Ref> move(HalyardObject& self, std::string_view source, std::string_view destination,
                 store::ListEnd from, store::ListEnd to) {
  return resolved_reply(self.store->lmove(source, destination, from, to), optional_bytes_object);
}

}  // namespace

Result<Ref> pop_result_object(const store::PopResult& popped) {
  switch (popped.kind) {
    case store::PopResult::Kind::Nil:
      return none_object();
    case store::PopResult::Kind::Single:
      // Single must come with at least one element, since front() on an empty container is
      // undefined.
      return bytes_object(popped.elements.front().view());
    case store::PopResult::Kind::Many:
      // Many becomes a list whatever its length, so a lone element under this kind is still
      // wrapped in one.
      break;
  }
  return bytes_list(popped.elements);
}

Result<std::optional<std::uint64_t>> pop_count(std::optional<std::int64_t> count) {
  // This is a success holding an empty optional, not a failure; callers test the outer result
  // first and pass the inner one on.
  if (!count) return std::nullopt;
  if (*count < 0) return py::fail_value_error("count must be non-negative");
  // The check above must come first: cast unsigned, -1 would turn into 2^64 - 1.
  return static_cast<std::uint64_t>(*count);
}

// Because both words are read as text before either is parsed, a `dest` that cannot be read as
// text is reported even when `src` is an unknown word. The defaults go through the same parser as
// words from the caller.
Result<std::pair<store::ListEnd, store::ListEnd>> read_directions(PyObject* src, PyObject* dest) {
  Result<std::string> from_word = src == nullptr ? std::string("LEFT") : extract_text(src);
  if (!from_word) return py::fail(std::move(from_word.error()));
  Result<std::string> to_word = dest == nullptr ? std::string("RIGHT") : extract_text(dest);
  if (!to_word) return py::fail(std::move(to_word.error()));
  store::StoreResult<store::ListEnd> from = store::parse_direction(*from_word);
  if (!from) return py::fail(to_response_error(from.error()));
  store::StoreResult<store::ListEnd> to = store::parse_direction(*to_word);
  if (!to) return py::fail(to_response_error(to.error()));
  return std::make_pair(*from, *to);
}

// Only the integer conversion happens here. A count of -5 passes and is refused later by
// pop_count, after pop has read the name.
Result<OptionalCount::Typed> OptionalCount::convert(const BoundArguments& args) {
  Typed typed;
  if (PyObject* count = args.present(1)) {
    Result<std::int64_t> number = py::typed_argument("count", count, py::to_i64);
    if (!number) return py::fail(std::move(number.error()));
    typed.count = *number;
  }
  return typed;
}

Result<Ref> LlenMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->llen(*name), count_object);
}

Result<Ref> LpushMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  return push(self, args, [](store::Store& store, std::string_view key, const auto& values) {
    return store.lpush(key, values);
  });
}

Result<Ref> RpushMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  return push(self, args, [](store::Store& store, std::string_view key, const auto& values) {
    return store.rpush(key, values);
  });
}

Result<Ref> LpopMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  return pop(self, args, typed, [](store::Store& store, std::string_view key, auto count) {
    return store.lpop(key, count);
  });
}

Result<Ref> RpopMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  return pop(self, args, typed, [](store::Store& store, std::string_view key, auto count) {
    return store.rpop(key, count);
  });
}

Result<Ref> LrangeMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  // Slots follow the order of the converted parameters, not their argument positions: start,
  // argument 1, is typed[0] and end, argument 2, is typed[1]. An end of -1 goes to the store
  // unchanged.
  return resolved_reply(self.store->lrange(*name, typed[0], typed[1]), bytes_list);
}

Result<Ref> LindexMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->lindex(*name, typed[0]), optional_bytes_object);
}

Result<Ref> LsetMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<NameAndBytes> read = name_and_bytes(args, 2);
  if (!read) return py::fail(std::move(read.error()));
  // The value is moved into the store, so `read->value` must not be used afterwards. done() gives
  // the void result a value that true_object can convert.
  return resolved_reply(done(self.store->lset(read->name, typed[0], std::move(read->value))),
                        true_object);
}

Result<Ref> LtrimMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(done(self.store->ltrim(*name, typed[0], typed[1])), true_object);
}

Result<Ref> LremMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<NameAndBytes> read = name_and_bytes(args, 2);
  if (!read) return py::fail(std::move(read.error()));
  return resolved_reply(self.store->lrem(read->name, typed[0], read->value), count_object);
}

// Arguments are read as name, refvalue, value and then `where`, which differs from the signature's
// order and decides which error is raised when several are bad.
Result<Ref> LinsertMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<NameAndBytes> read = name_and_bytes(args, 2);
  if (!read) return py::fail(std::move(read.error()));
  Result<store::Bytes> value = extract_bytes(args.given(3));
  if (!value) return py::fail(std::move(value.error()));
  Result<std::string> where = extract_text(args.given(1));
  if (!where) return py::fail(std::move(where.error()));
  store::StoreResult<store::InsertPosition> position = store::parse_insert_position(*where);
  if (!position) return py::fail(to_response_error(position.error()));
  return resolved_reply(self.store->linsert(read->name, *position, read->value, std::move(*value)),
                        int_object);
}

Result<Ref> LmoveMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> source = extract_bytes_view(args.given(0));
  if (!source) return py::fail(std::move(source.error()));
  Result<ArgumentBytes> destination = extract_bytes_view(args.given(1));
  if (!destination) return py::fail(std::move(destination.error()));
  // present() gives null for None as well as for an absent argument, so lmove with two names alone
  // takes from the left of the first and adds at the right of the second.
  Result<std::pair<store::ListEnd, store::ListEnd>> ends =
      read_directions(args.present(2), args.present(3));
  if (!ends) return py::fail(std::move(ends.error()));
  return move(self, *source, *destination, ends->first, ends->second);
}

// Fixes the ends as right to left, the reverse of lmove's defaults, and so needs no direction
// words.
Result<Ref> RpoplpushMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> source = extract_bytes_view(args.given(0));
  if (!source) return py::fail(std::move(source.error()));
  Result<ArgumentBytes> destination = extract_bytes_view(args.given(1));
  if (!destination) return py::fail(std::move(destination.error()));
  return move(self, *source, *destination, store::ListEnd::Right, store::ListEnd::Left);
}

}  // namespace halyard::lib
