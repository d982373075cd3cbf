/*
 * Carries out the hset and hincrby entries of a pipeline. Each command converts its arguments one
 * at a time, returns the first failure as its result, and calls the store only once all of them
 * have converted, so a bad argument leaves the store unchanged. The store's result then goes to
 * reply together with the converter that builds the Python object.
 */
#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/hash_methods.h"
#include "halyard/src/lib/result_objects.h"
#include "halyard/src/pipeline/commands.h"

namespace halyard::pipeline {

namespace py = platform::python;

Result<Ref> hset_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  Result<Ref> key = optional_value(entry, Option::kKey);
  if (!key) return py::fail(std::move(key.error()));
  Result<Ref> value = optional_value(entry, Option::kValue);
  if (!value) return py::fail(std::move(value.error()));
  // Anything but a dict counts as no mapping.
  Result<Ref> mapping = optional_value(entry, Option::kMapping);
  if (!mapping) return py::fail(std::move(mapping.error()));
  // Null stands for both a missing mapping and one of another type. The pointer is borrowed, so
  // mapping has to stay in scope while dict is used.
  PyObject* dict = *mapping && PyDict_Check(mapping->get()) ? mapping->get() : nullptr;
  Result<lib::FieldPairs> pairs = lib::hset_pairs(key->get(), value->get(), dict);
  if (!pairs) return py::fail(std::move(pairs.error()));
  return reply(store.hset(*name, *pairs), lib::count_object);
}

Result<Ref> hincrby_command(store::Store& store, const EntryArguments& entry) {
  Result<lib::ArgumentBytes> name = bytes_item(entry, 0);
  if (!name) return py::fail(std::move(name.error()));
  Result<lib::ArgumentBytes> field = bytes_item(entry, 1);
  if (!field) return py::fail(std::move(field.error()));
  // Without an amount the field goes up by 1.
  Result<std::int64_t> amount =
      strict_option(entry, Option::kAmount, std::int64_t{1}, platform::python::to_i64);
  if (!amount) return py::fail(std::move(amount.error()));
  return reply(store.hincrby(*name, *field, *amount), lib::int_object);
}

}  // namespace halyard::pipeline
