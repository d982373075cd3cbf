// Script commands on sorted sets: ZADD, ZREM, ZRANGE, ZRANGEBYSCORE, ZREMRANGEBYSCORE, ZSCORE and
// ZCARD, each the store's rule (sorted_set.h) on the lent key space. They read scores, bounds
// and options as text of their own, and reply with score texts.
#include <cmath>

#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/number_text.h"
#include "halyard/src/store/sorted_set.h"
#include "halyard/src/store/utf8.h"
#include "platform/text/white_space.h"

namespace halyard::scripting {

namespace {

using store::ScoreBound;

// Never fails: text that is not a number gives 0.
ScoreBound parse_score_bound(std::string_view argument) {
  const std::string text = store::decode_utf8_lossy(argument);
  const std::string_view trimmed = platform::text::TrimWhiteSpace(text);
  if (trimmed == "inf" || trimmed == "+inf") return {HUGE_VAL, false};
  if (trimmed == "-inf") return {-HUGE_VAL, false};
  if (!trimmed.empty() && trimmed.front() == '(') {
    return {store::parse_float(trimmed.substr(1)).value_or(0.0), true};
  }
  return {store::parse_float(trimmed).value_or(0.0), false};
}

// The WITHSCORES text: the score text, with negative zero as "0".
std::string format_score(double score) { return score == 0.0 ? "0" : float_text(score); }

// Member, score text, member, ... with scores; the members alone without.
ScriptReply members_reply(const std::vector<store::RangedMember>& members) {
  std::vector<ScriptReply> items;
  items.reserve(members.size() * 2);
  for (const store::RangedMember& ranged : members) {
    items.push_back(ScriptReply::bulk(ranged.member));
    if (ranged.score) items.push_back(ScriptReply::bulk(store::Bytes(format_score(*ranged.score))));
  }
  return ScriptReply::array(std::move(items));
}

}  // namespace

ScriptOutcome zadd_command(CommandContext& context, CommandArgs args) {
  // Unlike the method: no flags, the scores are text, a present member is rewritten even at an
  // equal score, and a score that is not a float fails the command after the pairs before it
  // were applied (the sorted set stays, created if need be).
  std::vector<std::pair<store::Bytes, double>> pairs;
  pairs.reserve(args.size() / 2);
  bool bad_score = false;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::optional<double> score = store::parse_float(store::decode_utf8_lossy(args[i]));
    if (!score) {
      bad_score = true;
      break;
    }
    pairs.emplace_back(args[i + 1], *score);
  }
  store::StoreResult<std::uint64_t> added =
      store::zadd(context.data, args[0], pairs, store::ZaddFlags{}, store::EqualScore::Rewrite);
  if (added && bad_score) return tl::unexpected(std::string("ERR value is not a valid float"));
  return reply_of(std::move(added), count_reply);
}

ScriptOutcome zrem_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::zrem(context.data, args[0], args.subspan(1)), count_reply);
}

ScriptOutcome zrange_command(CommandContext& context, CommandArgs args) {
  const std::optional<std::int64_t> start = parse_i64_arg(args[1]);
  const std::optional<std::int64_t> stop = start ? parse_i64_arg(args[2]) : std::nullopt;
  if (!start || !stop) return tl::unexpected(std::string(kNotAnInteger));
  bool with_scores = false;
  for (const store::Bytes& word : args.subspan(3)) with_scores |= is_word(word, "WITHSCORES");
  return reply_of(store::zrange(context.data, args[0], *start, *stop, with_scores), members_reply);
}

ScriptOutcome zrangebyscore_command(CommandContext& context, CommandArgs args) {
  // Unlike the method: the bounds may be exclusive, and LIMIT cuts the range.
  const ScoreBound min = parse_score_bound(args[1]);
  const ScoreBound max = parse_score_bound(args[2]);
  bool with_scores = false;
  store::RangeLimit limit;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (is_word(args[i], "WITHSCORES")) {
      with_scores = true;
    } else if (is_word(args[i], "LIMIT") && i + 2 < args.size()) {
      limit.offset = parse_u64_arg(args[i + 1]).value_or(0);
      // A negative count, or one that is not a number, takes all the rest.
      const std::int64_t count = parse_i64_arg(args[i + 2]).value_or(-1);
      limit.count = count < 0 ? std::nullopt : std::optional(static_cast<std::uint64_t>(count));
      i += 2;
    }
  }
  return reply_of(store::zrangebyscore(context.data, args[0], min, max, with_scores, limit),
                  members_reply);
}

ScriptOutcome zremrangebyscore_command(CommandContext& context, CommandArgs args) {
  // Unlike the method, the bounds may be exclusive.
  return reply_of(store::zremrangebyscore(context.data, args[0], parse_score_bound(args[1]),
                                          parse_score_bound(args[2])),
                  count_reply);
}

ScriptOutcome zscore_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::zscore(context.data, args[0], args[1]), [](std::optional<double> score) {
    return score ? ScriptReply::bulk(store::Bytes(float_text(*score))) : ScriptReply::nil();
  });
}

ScriptOutcome zcard_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::zcard(context.data, args[0]), count_reply);
}

}  // namespace halyard::scripting
