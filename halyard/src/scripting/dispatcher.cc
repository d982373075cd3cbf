/*
 * Maps an upper-cased command name to a row of one constant table, checks the argument count
 * against that row and runs its handler. Both entry points go through the same frame, which also
 * tells them which row ran. One returns the bare outcome; the other reads the row's wake rule
 * against the reply and adds the wake-up requests. Nothing is signalled here: the requests are
 * only handed back to the caller. The lookup index and the name list are built from the table on
 * first use and then kept.
 */
#include "halyard/src/scripting/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/list.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/stream.h"
#include "halyard/src/store/wake_rule.h"
#include "platform/text/ascii.h"

namespace halyard::scripting {

namespace {

// How many arguments (after the name) a command takes.
struct ArgCount {
  enum class Parity : std::uint8_t { Any, Odd, Even };

  std::size_t min = 0;
  // By default there is no upper bound, which is what at_least relies on.
  std::size_t max = std::numeric_limits<std::size_t>::max();
  Parity parity = Parity::Any;

  // Both bounds are inclusive, and parity is tested only within them. With at_least_odd(3), counts
  // 3 and 5 pass, 4 fails on parity and 1 fails on the minimum.
  constexpr bool holds(std::size_t count) const {
    if (count < min || count > max) return false;
    if (parity == Parity::Odd) return count % 2 == 1;
    if (parity == Parity::Even) return count % 2 == 0;
    return true;
  }
};

constexpr ArgCount exactly(std::size_t n) { return ArgCount{n, n}; }
constexpr ArgCount at_least(std::size_t n) { return ArgCount{n}; }
constexpr ArgCount between(std::size_t low, std::size_t high) { return ArgCount{low, high}; }
// Fits one key followed by pairs, as in HSET: 1 + 2 = 3 arguments for one pair, 5 for two. An even
// count would leave a field without its value.
constexpr ArgCount at_least_odd(std::size_t n) {
  return ArgCount{n, std::numeric_limits<std::size_t>::max(), ArgCount::Parity::Odd};
}
// With n of 4, counts 4 and 6 pass and 5 is refused.
constexpr ArgCount at_least_even(std::size_t n) {
  return ArgCount{n, std::numeric_limits<std::size_t>::max(), ArgCount::Parity::Even};
}

using store::WakeRule;

// `wake` is the rule of the store operation the command runs (wake_rule.h).
struct CommandRow {
  std::string_view name;
  ArgCount count;
  // Read only after the handler has run, together with its reply.
  WakeRule wake;
  CommandHandler handler;
};

// Every command a script may name.
constexpr auto kCommands = std::to_array<CommandRow>({
    {"GET", exactly(1), store::kWakesNobody, get_command},
    {"SET", at_least(2), store::kWakesNobody, set_command},
    {"DEL", at_least(1), store::kWakesNobody, del_command},
    {"EXISTS", at_least(1), store::kWakesNobody, exists_command},
    {"EXPIRE", exactly(2), store::kWakesNobody, expire_command},
    {"PEXPIRE", exactly(2), store::kWakesNobody, pexpire_command},
    {"HSET", at_least_odd(3), store::kWakesNobody, hset_command},
    {"HGET", exactly(2), store::kWakesNobody, hget_command},
    {"HDEL", at_least(2), store::kWakesNobody, hdel_command},
    {"HGETALL", exactly(1), store::kWakesNobody, hgetall_command},
    {"HVALS", exactly(1), store::kWakesNobody, hvals_command},
    {"HEXISTS", exactly(2), store::kWakesNobody, hexists_command},
    {"HINCRBY", exactly(3), store::kWakesNobody, hincrby_command},
    {"SADD", at_least(2), store::kWakesNobody, sadd_command},
    {"SREM", at_least(2), store::kWakesNobody, srem_command},
    {"SISMEMBER", exactly(2), store::kWakesNobody, sismember_command},
    {"SMEMBERS", exactly(1), store::kWakesNobody, smembers_command},
    {"PUBLISH", exactly(2), store::kWakesNobody, publish_command},
    {"LPUSH", at_least(2), store::kPushWakes, lpush_command},
    {"RPUSH", at_least(2), store::kPushWakes, rpush_command},
    {"LPOP", between(1, 2), store::kWakesNobody, lpop_command},
    {"RPOP", between(1, 2), store::kWakesNobody, rpop_command},
    {"LRANGE", exactly(3), store::kWakesNobody, lrange_command},
    {"LLEN", exactly(1), store::kWakesNobody, llen_command},
    {"LINDEX", exactly(2), store::kWakesNobody, lindex_command},
    {"LSET", exactly(3), store::kWakesNobody, lset_command},
    {"LREM", exactly(3), store::kWakesNobody, lrem_command},
    {"LINSERT", exactly(4), store::kScriptInsertWakes, linsert_command},
    {"LTRIM", exactly(3), store::kWakesNobody, ltrim_command},
    {"LMOVE", exactly(4), store::kMoveWakes, lmove_command},
    {"RPOPLPUSH", exactly(2), store::kMoveWakes, rpoplpush_command},
    {"ZADD", at_least_odd(3), store::kWakesNobody, zadd_command},
    {"ZREM", at_least(2), store::kWakesNobody, zrem_command},
    {"ZRANGE", at_least(3), store::kWakesNobody, zrange_command},
    {"ZRANGEBYSCORE", at_least(3), store::kWakesNobody, zrangebyscore_command},
    {"ZREMRANGEBYSCORE", at_least(3), store::kWakesNobody, zremrangebyscore_command},
    {"ZSCORE", exactly(2), store::kWakesNobody, zscore_command},
    {"ZCARD", exactly(1), store::kWakesNobody, zcard_command},
    {"XADD", at_least_even(4), store::kAppendWakes, xadd_command},
    {"XLEN", exactly(1), store::kWakesNobody, xlen_command},
    {"XACK", at_least(3), store::kWakesNobody, xack_command},
    {"XDEL", at_least(2), store::kWakesNobody, xdel_command},
    {"XREAD", at_least(1), store::kWakesNobody, xread_command},
    {"XRANGE", at_least(3), store::kWakesNobody, xrange_command},
    {"XREVRANGE", at_least(3), store::kWakesNobody, xrevrange_command},
    {"XCLAIM", at_least(5), store::kWakesNobody, xclaim_command},
});

// The lengths of the shortest and the longest name in the table: a name outside them is unknown
// without a lookup.
constexpr auto kNameLengths = [] {
  // Starting from the opposite extremes lets the first row set both values. The table above gives
  // 3 (GET) and 16 (ZREMRANGEBYSCORE), and a new row adjusts them at compile time.
  std::size_t shortest = std::numeric_limits<std::size_t>::max();
  std::size_t longest = 0;
  for (const CommandRow& row : kCommands) {
    shortest = std::min(shortest, row.name.size());
    longest = std::max(longest, row.name.size());
  }
  return std::array<std::size_t, 2>{shortest, longest};
}();
constexpr std::size_t kShortestName = kNameLengths[0];
constexpr std::size_t kLongestName = kNameLengths[1];

const CommandRow* find_command(std::string_view name) {
  // Built once, on the first call; the language makes that initialization thread-safe. The map is
  // never deleted, so it stays usable during program exit, and its keys and pointers refer to the
  // constant table, which lives as long as the program. The match is exact, so a lower-case name
  // is not found.
  static const auto* index = [] {
    auto* made = new absl::flat_hash_map<std::string_view, const CommandRow*>();
    for (const CommandRow& row : kCommands) made->emplace(row.name, &row);
    return made;
  }();
  const auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

// These names have no row in the table, so without this test they would be reported as unknown
// commands instead of as not allowed.
bool is_blocking_command(std::string_view name) {
  return name == "BLPOP" || name == "BRPOP" || name == "BLMOVE";
}

// The rule read on the reply: the store operation's none is a Nil reply, its count an Integer.
WakeRequests requests_of(WakeRule rule, const ScriptOutcome& outcome) {
  // A failed outcome or an Error reply asks for no wake-up, whatever the rule says. The test for
  // failure must precede the reads of the reply, which exists only on success.
  if (rule.target == store::WakeTarget::kNone || !outcome || outcome->is_error()) return {};
  const ScriptReply& reply = *outcome;
  bool calls = true;
  switch (rule.when) {
    // Errors were ruled out above, so nothing is left to test.
    case store::WakeWhen::kSucceeded:
      break;
    case store::WakeWhen::kGaveValue:
      // A Nil reply means that the operation gave no value, so nobody is woken.
      calls = reply.kind() == ScriptReply::Kind::Bulk;
      break;
    case store::WakeWhen::kAboveZero:
      // An Integer of 0 or below asks for nothing; the kind is tested before the number is read.
      calls = reply.kind() == ScriptReply::Kind::Integer && reply.integer_value() > 0;
      break;
  }
  if (!calls) return {};
  return rule.target == store::WakeTarget::kList ? WakeRequests{.list = true}
                                                 : WakeRequests{.stream = true};
}

// The shared frame: blocked names, unknown names and broken counts, then the handler. `ran` is
// the row whose handler ran, null when the frame refused the command.
ScriptOutcome dispatch(std::string_view name, std::span<const store::Bytes> args,
                       CommandContext& context, const CommandRow*& ran) {
  // Cleared first, so that every refusal below leaves it null.
  ran = nullptr;
  if (is_blocking_command(name)) {
    return ScriptReply::error("ERR This Redis command is not allowed from script");
  }
  // A name of 2 or 17 bytes is refused here without being hashed.
  const CommandRow* row =
      name.size() < kShortestName || name.size() > kLongestName ? nullptr : find_command(name);
  if (row == nullptr) return ScriptReply::error("ERR unknown command '" + std::string(name) + "'");
  // This must come before the handler, which indexes its arguments up to the minimum without
  // checking.
  if (!row->count.holds(args.size())) {
    return ScriptReply::error(
        store::wrong_number_of_arguments(platform::text::ToAsciiLower(row->name)));
  }
  // Set before the call, so it is also non-null when the handler itself reports an error;
  // requests_of sorts that case out from the outcome.
  ran = row;
  return row->handler(context, args);
}

}  // namespace

ScriptOutcome run_script_command(std::string_view name, std::span<const store::Bytes> args,
                                 CommandContext& context) {
  // Filled by the frame but not used: a caller of this function learns nothing about wake-ups.
  const CommandRow* ran = nullptr;
  return dispatch(name, args, context, ran);
}

CallResult script_call(std::string_view name, std::span<const store::Bytes> args,
                       CommandContext& context) {
  const CommandRow* ran = nullptr;
  ScriptOutcome outcome = dispatch(name, args, context, ran);
  // The requests are worked out before the next line moves the outcome away. A refused command has
  // no row and so no rule to read.
  const WakeRequests wake = ran == nullptr ? WakeRequests{} : requests_of(ran->wake, outcome);
  return CallResult{std::move(outcome), wake};
}

std::span<const std::string_view> script_command_names() {
  // Filled once in table order. The returned span points into this static array, so it stays valid
  // after the call, and the size follows the table.
  static const auto names = [] {
    std::array<std::string_view, kCommands.size()> made;
    std::transform(kCommands.begin(), kCommands.end(), made.begin(),
                   [](const CommandRow& row) { return row.name; });
    return made;
  }();
  return names;
}

}  // namespace halyard::scripting
