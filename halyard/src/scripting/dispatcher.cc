#include "halyard/src/scripting/dispatcher.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "halyard/src/scripting/commands.h"
#include "platform/text/ascii.h"

namespace halyard::scripting {

namespace {

// How many arguments (after the name) a command takes.
struct ArgCount {
  enum class Parity : std::uint8_t { Any, Odd, Even };

  std::size_t min = 0;
  std::size_t max = std::numeric_limits<std::size_t>::max();
  Parity parity = Parity::Any;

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
constexpr ArgCount at_least_odd(std::size_t n) {
  return ArgCount{n, std::numeric_limits<std::size_t>::max(), ArgCount::Parity::Odd};
}
constexpr ArgCount at_least_even(std::size_t n) {
  return ArgCount{n, std::numeric_limits<std::size_t>::max(), ArgCount::Parity::Even};
}

// Which wake-up signal a successful command calls for.
enum class WakeRule : std::uint8_t {
  None,
  StreamUnlessError,  // any reply but an Error
  ListIfInteger,      // an Integer reply
  ListIfPositive,     // an Integer reply above 0
  ListIfBulk,         // a Bulk reply
};

struct CommandRow {
  std::string_view name;
  ArgCount count;
  WakeRule wake;
  CommandHandler handler;
};

// Every command a script may name.
constexpr auto kCommands = std::to_array<CommandRow>({
    {"GET", exactly(1), WakeRule::None, get_command},
    {"SET", at_least(2), WakeRule::None, set_command},
    {"DEL", at_least(1), WakeRule::None, del_command},
    {"EXISTS", at_least(1), WakeRule::None, exists_command},
    {"EXPIRE", exactly(2), WakeRule::None, expire_command},
    {"PEXPIRE", exactly(2), WakeRule::None, pexpire_command},
    {"HSET", at_least_odd(3), WakeRule::None, hset_command},
    {"HGET", exactly(2), WakeRule::None, hget_command},
    {"HDEL", at_least(2), WakeRule::None, hdel_command},
    {"HGETALL", exactly(1), WakeRule::None, hgetall_command},
    {"HVALS", exactly(1), WakeRule::None, hvals_command},
    {"HEXISTS", exactly(2), WakeRule::None, hexists_command},
    {"HINCRBY", exactly(3), WakeRule::None, hincrby_command},
    {"SADD", at_least(2), WakeRule::None, sadd_command},
    {"SREM", at_least(2), WakeRule::None, srem_command},
    {"SISMEMBER", exactly(2), WakeRule::None, sismember_command},
    {"SMEMBERS", exactly(1), WakeRule::None, smembers_command},
    {"PUBLISH", exactly(2), WakeRule::None, publish_command},
    {"LPUSH", at_least(2), WakeRule::ListIfInteger, lpush_command},
    {"RPUSH", at_least(2), WakeRule::ListIfInteger, rpush_command},
    {"LPOP", between(1, 2), WakeRule::None, lpop_command},
    {"RPOP", between(1, 2), WakeRule::None, rpop_command},
    {"LRANGE", exactly(3), WakeRule::None, lrange_command},
    {"LLEN", exactly(1), WakeRule::None, llen_command},
    {"LINDEX", exactly(2), WakeRule::None, lindex_command},
    {"LSET", exactly(3), WakeRule::None, lset_command},
    {"LREM", exactly(3), WakeRule::None, lrem_command},
    {"LINSERT", exactly(4), WakeRule::ListIfPositive, linsert_command},
    {"LTRIM", exactly(3), WakeRule::None, ltrim_command},
    {"LMOVE", exactly(4), WakeRule::ListIfBulk, lmove_command},
    {"RPOPLPUSH", exactly(2), WakeRule::ListIfBulk, rpoplpush_command},
    {"ZADD", at_least_odd(3), WakeRule::None, zadd_command},
    {"ZREM", at_least(2), WakeRule::None, zrem_command},
    {"ZRANGE", at_least(3), WakeRule::None, zrange_command},
    {"ZRANGEBYSCORE", at_least(3), WakeRule::None, zrangebyscore_command},
    {"ZREMRANGEBYSCORE", at_least(3), WakeRule::None, zremrangebyscore_command},
    {"ZSCORE", exactly(2), WakeRule::None, zscore_command},
    {"ZCARD", exactly(1), WakeRule::None, zcard_command},
    {"XADD", at_least_even(4), WakeRule::StreamUnlessError, xadd_command},
    {"XLEN", exactly(1), WakeRule::None, xlen_command},
    {"XACK", at_least(3), WakeRule::None, xack_command},
    {"XDEL", at_least(2), WakeRule::None, xdel_command},
    {"XREAD", at_least(1), WakeRule::None, xread_command},
    {"XRANGE", at_least(3), WakeRule::None, xrange_command},
    {"XREVRANGE", at_least(3), WakeRule::None, xrevrange_command},
    {"XCLAIM", at_least(5), WakeRule::None, xclaim_command},
});

constexpr std::size_t kShortestName = 3;
constexpr std::size_t kLongestName = 16;

const CommandRow* find_command(std::string_view name) {
  static const auto* index = [] {
    auto* made = new absl::flat_hash_map<std::string_view, const CommandRow*>();
    for (const CommandRow& row : kCommands) made->emplace(row.name, &row);
    return made;
  }();
  const auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

bool is_blocking_command(std::string_view name) {
  return name == "BLPOP" || name == "BRPOP" || name == "BLMOVE";
}

WakeRequests requests_of(WakeRule rule, const ScriptOutcome& outcome) {
  if (!outcome || outcome->is_error()) return {};
  const ScriptReply& reply = *outcome;
  switch (rule) {
    case WakeRule::None:
      return {};
    case WakeRule::StreamUnlessError:
      return {.stream = true};
    case WakeRule::ListIfInteger:
      return {.list = reply.kind() == ScriptReply::Kind::Integer};
    case WakeRule::ListIfPositive:
      return {.list = reply.kind() == ScriptReply::Kind::Integer && reply.integer_value() > 0};
    case WakeRule::ListIfBulk:
      return {.list = reply.kind() == ScriptReply::Kind::Bulk};
  }
  return {};
}

// The shared frame: blocked names, unknown names and broken counts, then the handler. `ran` is
// the row whose handler ran, null when the frame refused the command.
ScriptOutcome dispatch(std::string_view name, std::span<const store::Bytes> args,
                       CommandContext& context, const CommandRow*& ran) {
  ran = nullptr;
  if (is_blocking_command(name)) {
    return ScriptReply::error("ERR This Redis command is not allowed from script");
  }
  const CommandRow* row =
      name.size() < kShortestName || name.size() > kLongestName ? nullptr : find_command(name);
  if (row == nullptr) return ScriptReply::error("ERR unknown command '" + std::string(name) + "'");
  if (!row->count.holds(args.size())) {
    return ScriptReply::error("ERR wrong number of arguments for '" +
                              platform::text::ToAsciiLower(row->name) + "' command");
  }
  ran = row;
  return row->handler(context, args);
}

}  // namespace

ScriptOutcome run_script_command(std::string_view name, std::span<const store::Bytes> args,
                                 CommandContext& context) {
  const CommandRow* ran = nullptr;
  return dispatch(name, args, context, ran);
}

CallResult script_call(std::string_view name, std::span<const store::Bytes> args,
                       CommandContext& context) {
  const CommandRow* ran = nullptr;
  ScriptOutcome outcome = dispatch(name, args, context, ran);
  const WakeRequests wake = ran == nullptr ? WakeRequests{} : requests_of(ran->wake, outcome);
  return CallResult{std::move(outcome), wake};
}

std::span<const std::string_view> script_command_names() {
  static const auto names = [] {
    std::array<std::string_view, kCommands.size()> made;
    std::transform(kCommands.begin(), kCommands.end(), made.begin(),
                   [](const CommandRow& row) { return row.name; });
    return made;
  }();
  return names;
}

}  // namespace halyard::scripting
