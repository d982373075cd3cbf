// Halyard methods on hashes: hset, hget, hdel, hvals, hgetall, hexists and hincrby.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "halyard/src/lib/method_entry.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/hash.h"

namespace halyard::lib {

// Field-value pairs read from a mapping: copies of their bytes, which caller code run by a
// later conversion cannot free, handed to Store::hset as views.
class FieldPairs {
 public:
  void add(store::Bytes field, store::Bytes value);
  operator std::span<const store::FieldAndValue>() const { return views_; }

 private:
  // A Bytes keeps its bytes in a block of its own, so the views stay valid as this grows.
  std::vector<store::Bytes> copies_;
  std::vector<store::FieldAndValue> views_;
};

// The field-value pairs of hset: key and value as the first pair when both are given (one
// alone is ignored), then every item of the mapping (a dict, or null) in the dict's order.
Result<FieldPairs> hset_pairs(PyObject* key, PyObject* value, PyObject* mapping);

struct HsetMethod {
  static constexpr auto kSignature =
      halyard_signature("hset", "name, key=None, value=None, mapping=None");
  struct Typed {
    PyObject* mapping = nullptr;  // a dict, or nullptr when not given
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct HgetMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("hget", "name, key");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct HdelMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("hdel", "name, *keys");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct HvalsMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("hvals", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct HgetallMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("hgetall", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct HexistsMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("hexists", "name, key");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct HincrbyMethod {
  static constexpr auto kSignature = halyard_signature("hincrby", "name, key, amount=1");
  struct Typed {
    std::int64_t amount = 1;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

}  // namespace halyard::lib
