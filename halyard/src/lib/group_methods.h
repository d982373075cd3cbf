// Halyard methods on the consumer groups of a stream: xgroup_create, xgroup_destroy,
// xreadgroup, xack, xautoclaim, xclaim, xinfo_groups, xinfo_consumers, xpending_range and
// xpending. A missing key or group is raised with " in " and the command's name behind the
// NOGROUP text.
//
// Threading: run by the method entry on the calling Python thread under the interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halyard/src/lib/method_entry.h"
#include "halyard/src/lib/stream_values.h"
#include "halyard/src/store/stream.h"

namespace halyard::lib {

// The TypeError text for a str given as the message ids of xclaim.
inline constexpr char kStrMessageIds[] =
    "message_ids takes a sequence of ids, not a str; put one id in a list";

// The results of the consumer-group commands as Python values.
// xpending: {"pending", "min", "max" (str or None), "consumers": [{"name", "pending"}]}.
Result<Ref> pending_summary(const store::PendingSummary& summary);
// xpending_range: per entry {b"message_id", b"consumer", b"time_since_delivered",
// b"times_delivered"}.
Result<Ref> pending_rows(const std::vector<store::PendingDetail>& rows);
// xautoclaim: (next start id, claimed entry tuples, deleted ids).
Result<Ref> autoclaim_tuple(const store::AutoClaimResult& result);
// xclaim: the claimed ids with just_id, else an entry tuple per row that carries fields.
Result<Ref> claimed_rows(const std::vector<store::ClaimedEntry>& rows, bool just_id);
// xinfo_groups and xinfo_consumers: one dict with str keys per report, keys in a fixed order,
// a key the report lacks left out, numbers read as signed decimals (0 when they do not read).
Result<Ref> group_reports(const std::vector<store::TextMap>& reports);
Result<Ref> consumer_reports(const std::vector<store::TextMap>& reports);

struct XgroupCreateMethod {
  static constexpr auto kSignature =
      halyard_signature("xgroup_create", "name, groupname, id=\"$\", mkstream=False");
  struct Typed {
    std::string id;
    bool mkstream = false;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XgroupDestroyMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("xgroup_destroy", "name, groupname");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct XreadgroupMethod {
  static constexpr auto kSignature = halyard_signature(
      "xreadgroup", "groupname, consumername, streams, count=None, block=None, noack=False");
  using Typed = StreamReadParameters;
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XackMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("xack", "name, groupname, *ids");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct XautoclaimMethod {
  static constexpr auto kSignature =
      halyard_signature("xautoclaim",
                        "name, groupname, consumername, min_idle_time, start_id=\"0-0\", "
                        "count=None");
  struct Typed {
    std::uint64_t min_idle_ms = 0;
    std::string start_id;
    std::optional<std::uint64_t> count;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XclaimMethod {
  static constexpr auto kSignature = halyard_signature(
      "xclaim",
      "name, groupname, consumername, min_idle_time, message_ids, idle=None, time=None, "
      "retrycount=None, force=False, justid=False");
  using Typed = store::ClaimOptions;
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XinfoGroupsMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("xinfo_groups", "name");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct XinfoConsumersMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("xinfo_consumers", "name, groupname");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

struct XpendingRangeMethod {
  static constexpr auto kSignature =
      halyard_signature("xpending_range",
                        "name, groupname, min=\"-\", max=\"+\", count=100, consumername=None, "
                        "idle=None");
  struct Typed {
    std::string min;
    std::string max;
    std::uint64_t count = 100;
    std::optional<std::uint64_t> min_idle_ms;
  };
  static Result<Typed> convert(const BoundArguments& args);
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed& typed);
};

struct XpendingMethod : UntypedParameters {
  static constexpr auto kSignature = halyard_signature("xpending", "name, groupname");
  static Result<Ref> run(HalyardObject& self, const BoundArguments& args, const Typed&);
};

}  // namespace halyard::lib
