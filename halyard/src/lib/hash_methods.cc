/*
 * Converts Python arguments to bytes, calls the matching hash operation of the store and turns its
 * reply into a Python object. Where a method has typed parameters, convert reads them first and
 * run receives the result; the key and fields are read in run. Every conversion comes before the
 * store call, so a bad argument raises without changing the hash. Single fields travel as views of
 * the arguments, while hdel's field list and the pairs of a mapping are copied.
 */
#include "halyard/src/lib/hash_methods.h"

#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

// The key and one more byte argument, as hget and hexists take them.
struct KeyAndField {
  ArgumentBytes key;
  ArgumentBytes field;
};

// The key is converted first, so when both arguments are bad the error is the key's.
Result<KeyAndField> key_and_field(const BoundArguments& args) {
  Result<ArgumentBytes> key = extract_bytes_view(args.given(0));
  if (!key) return py::fail(std::move(key.error()));
  Result<ArgumentBytes> field = extract_bytes_view(args.given(1));
  if (!field) return py::fail(std::move(field.error()));
  return KeyAndField{std::move(*key), std::move(*field)};
}

}  // namespace

// The views are taken before the moves, since a moved-from Bytes no longer answers for its
// contents. Each call adds one view and two copies, and the copies exist only to keep the views'
// bytes alive.
void FieldPairs::add(store::Bytes field, store::Bytes value) {
  views_.emplace_back(field.view(), value.view());
  copies_.push_back(std::move(field));
  copies_.push_back(std::move(value));
}

Result<FieldPairs> hset_pairs(PyObject* key, PyObject* value, PyObject* mapping) {
  FieldPairs pairs;
  // A key without a value, or a value without a key, is ignored.
  if (key != nullptr && value != nullptr) {
    Result<store::Bytes> field = extract_bytes(key);
    if (!field) return py::fail(std::move(field.error()));
    Result<store::Bytes> content = extract_bytes(value);
    if (!content) return py::fail(std::move(content.error()));
    pairs.add(std::move(*field), std::move(*content));
  }
  if (mapping != nullptr) {
    // Mapping items go behind the explicit pair and repeated fields are not merged: key b"a" with
    // value b"1" and mapping {b"a": b"2"} yields (a, 1) and then (a, 2).
    Result<void> appended =
        read_bytes_items(mapping, [&](store::Bytes field, store::Bytes content) {
          pairs.add(std::move(field), std::move(content));
        });
    // A bad item drops the pairs gathered so far, so the store sees either the whole mapping or
    // nothing.
    if (!appended) return py::fail(std::move(appended.error()));
  }
  return pairs;
}

// Only the mapping's type is checked here; its items are read in run, after the name. The stored
// pointer is borrowed from the arguments and must not outlive the call.
Result<HsetMethod::Typed> HsetMethod::convert(const BoundArguments& args) {
  Typed typed;
  if (PyObject* mapping = args.present(3)) {
    Result<PyObject*> dict = py::typed_argument("mapping", mapping, py::expect_dict);
    if (!dict) return py::fail(std::move(dict.error()));
    typed.mapping = *dict;
  }
  return typed;
}

Result<Ref> HsetMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  // The test is for a mapping being given, not for its having items: an empty dict takes this road
  // too and adds nothing to the explicit pair.
  if (typed.mapping != nullptr) {
    Result<FieldPairs> pairs = hset_pairs(args.present(1), args.present(2), typed.mapping);
    if (!pairs) return py::fail(std::move(pairs.error()));
    return resolved_reply(self.store->hset(*name, *pairs), count_object);
  }
  // The common call, one key and value without a mapping, hands the store views of the
  // arguments, which the call keeps alive: the store copies only what it keeps.
  std::optional<store::FieldAndValue> single;
  // Declared outside the block below because the views in single point into them and are read by
  // the store call after that block has ended.
  ArgumentBytes field;
  ArgumentBytes value;
  // A key without a value, or a value without a key, is ignored.
  if (PyObject* key = args.present(1); key != nullptr && args.present(2) != nullptr) {
    Result<ArgumentBytes> field_view = extract_bytes_view(key);
    if (!field_view) return py::fail(std::move(field_view.error()));
    field = std::move(*field_view);
    Result<ArgumentBytes> value_view = extract_bytes_view(args.present(2));
    if (!value_view) return py::fail(std::move(value_view.error()));
    value = std::move(*value_view);
    // The views come from the outer holders after the moves, not from field_view and value_view,
    // which end with this block.
    single.emplace(field.view(), value.view());
  }
  // Without a complete pair the store still gets the call, with an empty span, and its reply
  // decides the outcome.
  return resolved_reply(self.store->hset(*name, single ? std::span(&*single, 1)
                                                       : std::span<const store::FieldAndValue>()),
                        count_object);
}

Result<Ref> HgetMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<KeyAndField> read = key_and_field(args);
  if (!read) return py::fail(std::move(read.error()));
  return resolved_reply(self.store->hget(read->key, read->field), optional_bytes_object);
}

// All the fields are collected before the store is called, so one that does not convert leaves
// even the earlier ones in place.
Result<Ref> HdelMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<std::vector<store::Bytes>> fields = collect_bytes_args(args.rest());
  if (!fields) return py::fail(std::move(fields.error()));
  return resolved_reply(self.store->hdel(*name, *fields), count_object);
}

Result<Ref> HvalsMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->hvals(*name), bytes_list);
}

Result<Ref> HgetallMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->hgetall(*name), bytes_dict);
}

Result<Ref> HexistsMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<KeyAndField> read = key_and_field(args);
  if (!read) return py::fail(std::move(read.error()));
  return resolved_reply(self.store->hexists(read->key, read->field), bool_object);
}

// Without an amount the default of 1 stays. The number is signed, so -3 lowers the field by three.
Result<HincrbyMethod::Typed> HincrbyMethod::convert(const BoundArguments& args) {
  Typed typed;
  if (PyObject* amount = args.given(2)) {
    Result<std::int64_t> number = py::typed_argument("amount", amount, py::to_i64);
    if (!number) return py::fail(std::move(number.error()));
    typed.amount = *number;
  }
  return typed;
}

Result<Ref> HincrbyMethod::run(HalyardObject& self, const BoundArguments& args,
                               const Typed& typed) {
  Result<KeyAndField> read = key_and_field(args);
  if (!read) return py::fail(std::move(read.error()));
  return resolved_reply(self.store->hincrby(read->key, read->field, typed.amount), int_object);
}

}  // namespace halyard::lib
