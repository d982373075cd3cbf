// Halyard methods on sorted sets: zadd, zrem, zrange, zrangebyscore, zrangestore,
// zremrangebyscore, zcard, zscore and zcount.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <cstdint>

#include "halyard/src/lib/method_entry.h"
#include "halyard/src/store/store.h"

namespace halyard::lib {

struct ZaddMethod {
  static constexpr auto kSignature =
      halyard_signature("zadd", "name, mapping, nx=False, xx=False, gt=False, lt=False, ch=False");
  struct Typed {
    PyObject* mapping = nullptr;  // a dict
    store::ZaddFlags flags;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct ZremMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("zrem", "name, *values");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct ZrangeMethod {
  static constexpr auto kSignature =
      halyard_signature("zrange", "name, start, end, withscores=False");
  struct Typed {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool withscores = false;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct ZrangebyscoreMethod {
  static constexpr auto kSignature =
      halyard_signature("zrangebyscore", "name, min, max, withscores=False");
  struct Typed {
    bool withscores = false;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct ZrangestoreMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("zrangestore", "dest, name, start, end");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct ZremrangebyscoreMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("zremrangebyscore", "name, min, max");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct ZcardMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("zcard", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct ZscoreMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("zscore", "name, value");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct ZcountMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("zcount", "name, min, max");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

}  // namespace halyard::lib
