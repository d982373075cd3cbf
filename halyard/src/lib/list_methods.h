// Halyard methods on lists: llen, lpush, rpush, lpop, rpop, lrange, lindex, lset, ltrim, lrem,
// linsert, lmove and rpoplpush. Each runs one store operation and hands its result back in a
// ResolvedFuture.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "halyard/src/lib/method_entry.h"
#include "halyard/src/store/list.h"

namespace halyard::lib {

// The source and destination ends of lmove and blmove: each word (None or absent: "LEFT" for
// the source, "RIGHT" for the destination) read as text, then both parsed, source first; a
// refused word raises its store error as ResponseError.
Result<std::pair<store::ListEnd, store::ListEnd>> read_directions(PyObject* src, PyObject* dest);

// A pop's answer: None, one element as bytes, or a list of bytes (with a count).
Result<Ref> pop_result_object(const store::PopResult& popped);
// The count of lpop and rpop as the store takes it; a negative one is ValueError "count must
// be non-negative".
Result<std::optional<std::uint64_t>> pop_count(std::optional<std::int64_t> count);

struct LlenMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("llen", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct LpushMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("lpush", "name, *values");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct RpushMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("rpush", "name, *values");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

// The signed 64-bit parameters at the given positions, converted in order; a failure names the
// parameter as the text signature does.
template <class Method, std::size_t... Positions>
struct SignedParameters {
  using Typed = std::array<std::int64_t, sizeof...(Positions)>;
  static Result<Typed> convert(const BoundArguments& args) {
    Typed typed{};
    std::size_t slot = 0;
    for (const std::size_t position : {Positions...}) {
      Result<std::int64_t> number = platform::python::typed_argument(
          Method::kSignature.names[position], args.given(position), platform::python::to_i64);
      if (!number) return platform::python::fail(std::move(number.error()));
      typed[slot++] = *number;
    }
    return typed;
  }
};

// The count of lpop and rpop (None or absent: no count), before its sign is checked.
struct OptionalCount {
  struct Typed {
    std::optional<std::int64_t> count;
  };
  static Result<Typed> convert(const BoundArguments& args);
};

struct LpopMethod : OptionalCount {
  static constexpr auto kSignature = halyard_signature("lpop", "name, count=None");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct RpopMethod : OptionalCount {
  static constexpr auto kSignature = halyard_signature("rpop", "name, count=None");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct LrangeMethod : SignedParameters<LrangeMethod, 1, 2> {
  static constexpr auto kSignature = halyard_signature("lrange", "name, start, end");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct LindexMethod : SignedParameters<LindexMethod, 1> {
  static constexpr auto kSignature = halyard_signature("lindex", "name, index");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct LsetMethod : SignedParameters<LsetMethod, 1> {
  static constexpr auto kSignature = halyard_signature("lset", "name, index, value");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct LtrimMethod : SignedParameters<LtrimMethod, 1, 2> {
  static constexpr auto kSignature = halyard_signature("ltrim", "name, start, end");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct LremMethod : SignedParameters<LremMethod, 1> {
  static constexpr auto kSignature = halyard_signature("lrem", "name, count, value");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct LinsertMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("linsert", "name, where, refvalue, value");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct LmoveMethod : UntypedParameters {
  static constexpr auto kSignature =
      halyard_signature("lmove", "first_list, second_list, src=None, dest=None");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct RpoplpushMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("rpoplpush", "src, dst");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

}  // namespace halyard::lib
