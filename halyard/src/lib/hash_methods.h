// Halyard methods on hashes: hset, hget, hdel, hvals, hgetall, hexists and hincrby.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <cstdint>

#include "halyard/src/lib/method_entry.h"

namespace halyard::lib {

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
