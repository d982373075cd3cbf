// Halyard methods on keys and strings: get, set, delete, exists, expire, keys, ttl and mget.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "halyard/src/lib/converters.h"
#include "halyard/src/lib/method_entry.h"
#include "halyard/src/store/clock.h"

namespace halyard::lib {

// Whole seconds for expire: an unsigned int as it is; else the object's total_seconds(), with a
// negative result or NaN counting as 0, the fraction cut off and the value capped at 2^64 - 1.
// A failing total_seconds() call raises its own error; a result that is no number TypeError
// "expire time must be int (seconds) or timedelta".
Result<std::uint64_t> expire_seconds(PyObject* time);
// The time to live of set: px (milliseconds) when given, else ex (seconds), else none; when px
// is given, ex is neither converted nor checked. Either may be null (not given, or None).
Result<std::optional<store::TimeToLive>> set_time_to_live(PyObject* ex, PyObject* px);
// Stores the String: a value short enough for the key map's slabs is handed over as the view it
// is, made there under the lock, a longer one as Bytes made before it.
bool store_string(store::Store& store, std::string_view name, ArgumentBytes value,
                  const std::optional<store::TimeToLive>& ttl, bool nx = false, bool xx = false);
// What set gives: True when the value was stored, None when nx or xx refused it.
Result<Ref> set_reply(bool stored);
// What delete gives for the names: the count of those removed that had not expired.
Result<Ref> delete_reply(store::Store& store, std::span<PyObject* const> names);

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
