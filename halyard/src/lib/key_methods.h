// Halyard methods on keys and strings: get, set, delete, exists, expire, keys, ttl and mget.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include "halyard/src/lib/method_entry.h"

namespace halyard::lib {

struct GetMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("get", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct SetMethod {
  static constexpr auto kSignature =
      halyard_signature("set", "name, value, ex=None, px=None, nx=False, xx=False");
  struct Typed {
    bool nx = false;
    bool xx = false;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct DeleteMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("delete", "*names");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct ExistsMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("exists", "*names");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct ExpireMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("expire", "name, time");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct KeysMethod {
  static constexpr auto kSignature = halyard_signature("keys", "pattern=\"*\"");
  struct Typed {
    PyObject* pattern = nullptr;  // a str, or nullptr for "*"
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct TtlMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("ttl", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct MgetMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("mget", "*keys");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

}  // namespace halyard::lib
