// Halyard methods on sets: sadd, smembers, sismember and srem.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include "halyard/src/lib/method_entry.h"

namespace halyard::lib {

struct SaddMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("sadd", "name, *values");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct SmembersMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("smembers", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct SismemberMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("sismember", "name, value");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct SremMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("srem", "name, *values");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

}  // namespace halyard::lib
