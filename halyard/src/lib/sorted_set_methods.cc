/*
 * Runs the sorted-set calls in two steps: a convert, where a method has one, checks the typed
 * parameters, then run reads the key, members and score bounds as bytes and doubles and calls the
 * store. The store's result goes through resolved_reply with a converter that makes a count, a
 * float or a list. Methods that select by score share one reader for the key and its two bounds. A
 * failed argument returns before the store is called, so nothing is half changed.
 */
#include "halyard/src/lib/sorted_set_methods.h"

#include <optional>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

// A null from PyFloat_FromDouble means Python has an error pending; fail_fetched carries that
// error into the Result.
Result<Ref> float_object(double value) {
  PyObject* made = PyFloat_FromDouble(value);
  if (made == nullptr) return py::fail_fetched();
  return Ref::steal(made);
}

// A member alone as bytes, or with its score as a (bytes, float) tuple.
Result<Ref> ranged_member_object(const store::RangedMember& item) {
  Result<Ref> member = bytes_object(item.member.view());
  // Two cases leave here: a failed conversion with its error, and an item without a score, which
  // is given as plain bytes. The score's presence decides the shape, so a score of 0.0 still makes
  // a tuple.
  if (!member || !item.score) return member;
  Result<Ref> score = float_object(*item.score);
  if (!score) return score;
  // PyTuple_Pack takes references of its own, so member and score keep theirs and drop them on
  // return, on the failing path too.
  PyObject* pair = PyTuple_Pack(2, member->get(), score->get());
  if (pair == nullptr) return py::fail_fetched();
  return Ref::steal(pair);
}

// An omitted flag arrives as null and counts as false; one that was given goes through to_bool,
// with the parameter's name passed along for the error.
Result<bool> flag_argument(const BoundArguments& args, std::size_t position,
                           std::string_view parameter) {
  PyObject* given = args.given(position);
  if (given == nullptr) return false;
  return py::typed_argument(parameter, given, py::to_bool);
}

}  // namespace

// Tests presence and not value: a score of 0.0 gives 0.0, not None.
Result<Ref> optional_float_object(const std::optional<double>& value) {
  if (!value) return none_object();
  return float_object(*value);
}

Result<Ref> ranged_member_list(const std::vector<store::RangedMember>& items) {
  PyObject* made = PyList_New(static_cast<Py_ssize_t>(items.size()));
  if (made == nullptr) return py::fail_fetched();
  Ref list = Ref::steal(made);
  for (std::size_t i = 0; i < items.size(); ++i) {
    Result<Ref> item = ranged_member_object(items[i]);
    if (!item) return item;
    // The list takes over the reference, so the item must be released and not also dropped here.
    // If an item fails midway, the list goes with its unfilled slots still null, which Python
    // allows.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

// Collects all pairs before anything reaches the store. A bad member or score at the third item
// fails the whole call, and the two pairs already read are dropped with the vector.
Result<ScoredPairs> scored_pairs(PyObject* mapping) {
  ScoredPairs pairs;
  Result<void> read =
      for_each_dict_item(mapping, [&](PyObject* key, PyObject* value) -> Result<void> {
        Result<store::Bytes> member = extract_bytes(key);
        if (!member) return py::fail(std::move(member.error()));
        const double score = PyFloat_AsDouble(value);
        // PyFloat_AsDouble reports failure as -1.0, which is also a valid score. A mapping value
        // of -1.0 leaves no error pending and is kept; a value such as "x" gives -1.0 with an
        // error pending and fails. The error check alone tells them apart.
        if (score == -1.0 && PyErr_Occurred() != nullptr) return py::fail_fetched();
        pairs.emplace_back(std::move(*member), score);
        return {};
      });
  if (!read) return py::fail(std::move(read.error()));
  return pairs;
}

// Reads in the order key, min, max, so with several bad arguments the first of these is reported.
// The bounds are not compared here: a min above max goes to the store as it is.
Result<KeyAndBounds> key_and_bounds(PyObject* key, PyObject* min, PyObject* max) {
  Result<ArgumentBytes> name = extract_bytes_view(key);
  if (!name) return py::fail(std::move(name.error()));
  Result<double> low = extract_score_bound(min);
  if (!low) return py::fail(std::move(low.error()));
  Result<double> high = extract_score_bound(max);
  if (!high) return py::fail(std::move(high.error()));
  return KeyAndBounds{std::move(*name), *low, *high};
}

Result<ZaddMethod::Typed> ZaddMethod::convert(const BoundArguments& args) {
  Typed typed;
  Result<PyObject*> mapping = py::typed_argument("mapping", args.given(1), py::expect_dict);
  if (!mapping) return py::fail(std::move(mapping.error()));
  typed.mapping = *mapping;
  // The order must follow the signature, since a flag's position is its index plus 2, after name
  // and mapping: nx is index 0 and argument 2, ch is index 4 and argument 6. The member pointer
  // says which field of the flags receives the value.
  const std::pair<std::string_view, bool store::ZaddFlags::*> flags[] = {
      {"nx", &store::ZaddFlags::nx},
      {"xx", &store::ZaddFlags::xx},
      {"gt", &store::ZaddFlags::gt},
      {"lt", &store::ZaddFlags::lt},
      {"ch", &store::ZaddFlags::ch}};
  for (std::size_t i = 0; i < std::size(flags); ++i) {
    Result<bool> flag = flag_argument(args, i + 2, flags[i].first);
    if (!flag) return py::fail(std::move(flag.error()));
    typed.flags.*flags[i].second = *flag;
  }
  return typed;
}

Result<Ref> ZaddMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  // convert has checked just that the mapping is a dict. Its items are read here, after the key,
  // so a bad key is reported before a bad member or score.
  Result<ScoredPairs> pairs = scored_pairs(typed.mapping);
  if (!pairs) return py::fail(std::move(pairs.error()));
  return resolved_reply(self.store->zadd(*name, *pairs, typed.flags), count_object);
}

Result<Ref> ZremMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<std::vector<store::Bytes>> members = collect_bytes_args(args.rest());
  if (!members) return py::fail(std::move(members.error()));
  return resolved_reply(self.store->zrem(*name, *members), count_object);
}

// Start and end reach the store as signed numbers, exactly as given; negative values are neither
// refused nor resolved here.
Result<ZrangeMethod::Typed> ZrangeMethod::convert(const BoundArguments& args) {
  Typed typed;
  Result<std::int64_t> start = py::typed_argument("start", args.given(1), py::to_i64);
  if (!start) return py::fail(std::move(start.error()));
  typed.start = *start;
  Result<std::int64_t> end = py::typed_argument("end", args.given(2), py::to_i64);
  if (!end) return py::fail(std::move(end.error()));
  typed.end = *end;
  Result<bool> withscores = flag_argument(args, 3, "withscores");
  if (!withscores) return py::fail(std::move(withscores.error()));
  typed.withscores = *withscores;
  return typed;
}

Result<Ref> ZrangeMethod::run(HalyardObject& self, const BoundArguments& args, const Typed& typed) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->zrange(*name, typed.start, typed.end, typed.withscores),
                        ranged_member_list);
}

// The bounds stay out of the typed values: run reads them together with the key. A bad withscores
// is therefore reported before a bad key or bound.
Result<ZrangebyscoreMethod::Typed> ZrangebyscoreMethod::convert(const BoundArguments& args) {
  Result<bool> withscores = flag_argument(args, 3, "withscores");
  if (!withscores) return py::fail(std::move(withscores.error()));
  return Typed{*withscores};
}

Result<Ref> ZrangebyscoreMethod::run(HalyardObject& self, const BoundArguments& args,
                                     const Typed& typed) {
  Result<KeyAndBounds> read = key_and_bounds(args.given(0), args.given(1), args.given(2));
  if (!read) return py::fail(std::move(read.error()));
  return resolved_reply(
      self.store->zrangebyscore(read->key, read->min, read->max, typed.withscores),
      ranged_member_list);
}

Result<Ref> ZrangestoreMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> destination = extract_bytes_view(args.given(0));
  if (!destination) return py::fail(std::move(destination.error()));
  // The source key sits at position 1, behind the destination, which moves its bounds to 2 and 3.
  // Although the signature calls them start and end, they are read as score bounds, not as the
  // integer positions zrange takes.
  Result<KeyAndBounds> source = key_and_bounds(args.given(1), args.given(2), args.given(3));
  if (!source) return py::fail(std::move(source.error()));
  return resolved_reply(
      self.store->zrangestore(*destination, source->key, source->min, source->max), count_object);
}

Result<Ref> ZremrangebyscoreMethod::run(HalyardObject& self, const BoundArguments& args,
                                        const Typed&) {
  Result<KeyAndBounds> read = key_and_bounds(args.given(0), args.given(1), args.given(2));
  if (!read) return py::fail(std::move(read.error()));
  return resolved_reply(self.store->zremrangebyscore(read->key, read->min, read->max),
                        count_object);
}

Result<Ref> ZcardMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->zcard(*name), count_object);
}

Result<Ref> ZscoreMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<ArgumentBytes> member = extract_bytes_view(args.given(1));
  if (!member) return py::fail(std::move(member.error()));
  // An absent score is a normal result and becomes None, not an error.
  return resolved_reply(self.store->zscore(*name, *member), optional_float_object);
}

Result<Ref> ZcountMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<KeyAndBounds> read = key_and_bounds(args.given(0), args.given(1), args.given(2));
  if (!read) return py::fail(std::move(read.error()));
  return resolved_reply(self.store->zcount(read->key, read->min, read->max), count_object);
}

}  // namespace halyard::lib
