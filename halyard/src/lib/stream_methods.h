// Halyard methods on the log of a stream: xadd, xread, xlen, xtrim, xdel, xrange, xinfo_stream
// and _stream_last_id. Ids are handed out as bytes "ms-seq"; entries as (id, field dict).
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halyard/src/lib/method_entry.h"
#include "halyard/src/lib/stream_values.h"

namespace halyard::lib {

// The keys and the ids that an xread reads, from its streams dict in the dict's order: each key
// through extract_bytes, each id text through read_id, then "$" as the stream's last id at this
// moment (0-0 when the key holds no stream), "0" and "0-0" as 0-0, any other text through
// parse_id with "Invalid stream ID: ".
struct XreadRequest {
  std::vector<store::Bytes> keys;
  std::vector<store::StreamId> ids;
};
Result<XreadRequest> xread_request(store::Store& store, PyObject* streams,
                                   IdTextReader read_id = extract_id_text);

struct XaddMethod {
  static constexpr auto kSignature =
      halyard_signature("xadd", "name, fields, id=\"*\", maxlen=None, minid=None");
  struct Typed {
    PyObject* fields = nullptr;
    std::string id;
    TrimParameters trim;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XreadMethod {
  static constexpr auto kSignature = halyard_signature("xread", "streams, count=None, block=None");
  using Typed = StreamReadParameters;
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XlenMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("xlen", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct XtrimMethod {
  static constexpr auto kSignature =
      halyard_signature("xtrim", "name, maxlen=None, minid=None, approximate=True");
  struct Typed : TrimParameters {};
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XdelMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("xdel", "name, *ids");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct XrangeMethod {
  static constexpr auto kSignature =
      halyard_signature("xrange", "name, min=\"-\", max=\"+\", count=None");
  struct Typed {
    std::string min;
    std::string max;
    std::optional<std::uint64_t> count;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XinfoStreamMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("xinfo_stream", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

// Gives its value directly, not an awaitable.
struct StreamLastIdMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("_stream_last_id", "key");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

}  // namespace halyard::lib
