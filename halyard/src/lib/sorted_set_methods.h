// Halyard methods on sorted sets: zadd, zrem, zrange, zrangebyscore, zrangestore,
// zremrangebyscore, zcard, zscore and zcount.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/method_entry.h"
#include "halyard/src/store/store.h"

namespace halyard::lib {

// A score, or None when there is none.
Result<Ref> optional_float_object(const std::optional<double>& value);
// The members as bytes, or as (bytes, float) tuples where the score was asked for.
Result<Ref> ranged_member_list(const std::vector<store::RangedMember>& items);

// The mapping's items (a dict) in the dict's order: the member through extract_bytes, then the
// score through the host's float conversion, whose error passes unchanged.
using ScoredPairs = std::vector<std::pair<store::Bytes, double>>;
Result<ScoredPairs> scored_pairs(PyObject* mapping);

// The key, then the min and max score bounds, as zcount and zremrangebyscore take them.
struct KeyAndBounds {
  ArgumentBytes key;
  double min = 0;
  double max = 0;
};
Result<KeyAndBounds> key_and_bounds(PyObject* key, PyObject* min, PyObject* max);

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
