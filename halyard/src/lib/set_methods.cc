/*
 * Turns Python arguments into byte strings, calls the store's set operation and gives its result
 * to resolved_reply with a converter for the value. A failed argument returns before the store is
 * called, so it leaves the set as it was. Adding and removing share one template and differ in the
 * store call alone.
 */
#include "halyard/src/lib/set_methods.h"

#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/result_objects.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

// sadd and srem: the key, then every member of the variadic parameter.
template <class Operation>
Result<Ref> change_members(const BoundArguments& args, Operation operation) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  Result<std::vector<store::Bytes>> members = collect_bytes_args(args.rest());
  if (!members) return py::fail(std::move(members.error()));
  // The key is passed on as a view obtained from name, so name has to live until the operation
  // returns.
  return resolved_reply(operation(name->view(), *members), count_object);
}

}  // namespace

// The lambda captures self by reference, which holds because change_members calls it before
// returning.
Result<Ref> SaddMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  return change_members(args, [&](std::string_view key, const std::vector<store::Bytes>& members) {
    return self.store->sadd(key, members);
  });
}

Result<Ref> SremMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  return change_members(args, [&](std::string_view key, const std::vector<store::Bytes>& members) {
    return self.store->srem(key, members);
  });
}

Result<Ref> SmembersMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  return resolved_reply(self.store->smembers(*name), bytes_set);
}

Result<Ref> SismemberMethod::run(HalyardObject& self, const BoundArguments& args, const Typed&) {
  Result<ArgumentBytes> name = extract_bytes_view(args.given(0));
  if (!name) return py::fail(std::move(name.error()));
  // Read after the key, so when both are bad the caller sees the key's error.
  Result<ArgumentBytes> member = extract_bytes_view(args.given(1));
  if (!member) return py::fail(std::move(member.error()));
  return resolved_reply(self.store->sismember(*name, *member), bool_object);
}

}  // namespace halyard::lib
