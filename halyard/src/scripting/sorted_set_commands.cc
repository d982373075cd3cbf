// Script commands on sorted sets: ZADD, ZREM, ZRANGE, ZRANGEBYSCORE, ZREMRANGEBYSCORE, ZSCORE and
// ZCARD. Sorted sets change only through SortedSetValue::insert and remove, and one that loses
// its last member stays under its key.
#include <cmath>
#include <iterator>

#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/index_range.h"
#include "halyard/src/store/number_text.h"
#include "halyard/src/store/sorted_set.h"
#include "halyard/src/store/utf8.h"

namespace halyard::scripting {

namespace {

using store::SortedSetValue;

struct ScoreBound {
  double value = 0.0;
  bool exclusive = false;
};

// The live sorted set, null for a missing key, or the WRONGTYPE reply.
tl::expected<SortedSetValue*, ScriptReply> live_sorted_set(CommandContext& context,
                                                           std::string_view key) {
  return live_entry_of_kind(context.data, key, store::ValueKind::SortedSet)
      .map([](store::Entry* entry) {
        return entry == nullptr ? nullptr : entry->value.as_sorted_set();
      });
}

bool is_white_space(char32_t code) {
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 ||
         code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
         code == 0x202F || code == 0x205F || code == 0x3000;
}

// The code point that starts at `i` of valid UTF-8, and its length.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (length == 1) return lead;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return code;
}

// Valid UTF-8 without white space at either end.
std::string_view trim_white_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_white_space(code_point_at(text, 0, length)))
    text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(code_point_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// Never fails: text that is not a number gives 0.
ScoreBound parse_score_bound(std::string_view argument) {
  const std::string text = store::decode_utf8_lossy(argument);
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed == "inf" || trimmed == "+inf") return {HUGE_VAL, false};
  if (trimmed == "-inf") return {-HUGE_VAL, false};
  if (!trimmed.empty() && trimmed.front() == '(') {
    return {store::parse_float(trimmed.substr(1)).value_or(0.0), true};
  }
  return {store::parse_float(trimmed).value_or(0.0), false};
}

// The WITHSCORES text: the score text, with negative zero as "0".
std::string format_score(double score) { return score == 0.0 ? "0" : float_text(score); }

// The entries of the score range, in index order, passed to take(entry) until it gives false.
template <class Take>
void walk_score_range(const SortedSetValue& set, ScoreBound min, ScoreBound max, Take take) {
  auto it = set.lower_bound(min.value);
  if (min.exclusive) {
    while (it != set.index().end() && it->score == min.value) ++it;
  }
  for (; it != set.index().end(); ++it) {
    const bool within = it->score < max.value || (it->score == max.value && !max.exclusive);
    if (!within || !take(*it)) return;
  }
}

void append_member(std::vector<ScriptReply>& items, const store::ScoredMember& entry,
                   bool with_scores) {
  items.push_back(ScriptReply::bulk(entry.member));
  if (with_scores) items.push_back(ScriptReply::bulk(store::Bytes(format_score(entry.score))));
}

}  // namespace

ScriptOutcome zadd_command(CommandContext& context, CommandArgs args) {
  auto entry = context.data.find_or_create(args[0], store::ValueKind::SortedSet,
                                           &store::Entry::new_sorted_set);
  if (!entry) return wrong_type_reply();
  SortedSetValue& set = *(*entry)->value.as_sorted_set();
  std::int64_t added = 0;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::optional<double> score = store::parse_float(store::decode_utf8_lossy(args[i]));
    if (!score) return tl::unexpected(std::string("ERR value is not a valid float"));
    if (set.insert(args[i + 1], *score)) ++added;
  }
  return ScriptReply::integer(added);
}

ScriptOutcome zrem_command(CommandContext& context, CommandArgs args) {
  auto set = live_sorted_set(context, args[0]);
  if (!set) return std::move(set.error());
  std::int64_t removed = 0;
  if (*set != nullptr) {
    for (const store::Bytes& member : args.subspan(1)) removed += (*set)->remove(member) ? 1 : 0;
  }
  return ScriptReply::integer(removed);
}

ScriptOutcome zrange_command(CommandContext& context, CommandArgs args) {
  const std::optional<std::int64_t> start = parse_i64_arg(args[1]);
  const std::optional<std::int64_t> stop = start ? parse_i64_arg(args[2]) : std::nullopt;
  if (!start || !stop) return tl::unexpected(std::string(kNotAnInteger));
  bool with_scores = false;
  for (const store::Bytes& word : args.subspan(3)) with_scores |= is_word(word, "WITHSCORES");
  auto set = live_sorted_set(context, args[0]);
  if (!set) return std::move(set.error());
  std::vector<ScriptReply> items;
  if (*set != nullptr) {
    const store::IndexRange range = store::index_range((*set)->size(), *start, *stop);
    auto it = std::next((*set)->index().begin(), static_cast<std::ptrdiff_t>(range.first));
    for (std::size_t taken = 0; taken < range.count; ++taken, ++it) {
      append_member(items, *it, with_scores);
    }
  }
  return ScriptReply::array(std::move(items));
}

ScriptOutcome zrangebyscore_command(CommandContext& context, CommandArgs args) {
  const ScoreBound min = parse_score_bound(args[1]);
  const ScoreBound max = parse_score_bound(args[2]);
  bool with_scores = false;
  std::uint64_t offset = 0;
  std::int64_t count = -1;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (is_word(args[i], "WITHSCORES")) {
      with_scores = true;
    } else if (is_word(args[i], "LIMIT") && i + 2 < args.size()) {
      offset = parse_u64_arg(args[i + 1]).value_or(0);
      count = parse_i64_arg(args[i + 2]).value_or(-1);
      i += 2;
    }
  }
  auto set = live_sorted_set(context, args[0]);
  if (!set) return std::move(set.error());
  std::vector<ScriptReply> items;
  if (*set != nullptr) {
    std::uint64_t skipped = 0;
    std::uint64_t taken = 0;
    walk_score_range(**set, min, max, [&](const store::ScoredMember& entry) {
      if (skipped < offset) {
        ++skipped;
        return true;
      }
      if (count >= 0 && taken >= static_cast<std::uint64_t>(count)) return false;
      ++taken;
      append_member(items, entry, with_scores);
      return true;
    });
  }
  return ScriptReply::array(std::move(items));
}

ScriptOutcome zremrangebyscore_command(CommandContext& context, CommandArgs args) {
  const ScoreBound min = parse_score_bound(args[1]);
  const ScoreBound max = parse_score_bound(args[2]);
  auto set = live_sorted_set(context, args[0]);
  if (!set) return std::move(set.error());
  if (*set == nullptr) return ScriptReply::integer(0);
  std::vector<store::Bytes> doomed;
  walk_score_range(**set, min, max, [&](const store::ScoredMember& entry) {
    doomed.push_back(entry.member);
    return true;
  });
  for (const store::Bytes& member : doomed) (*set)->remove(member);
  return ScriptReply::integer(static_cast<std::int64_t>(doomed.size()));
}

ScriptOutcome zscore_command(CommandContext& context, CommandArgs args) {
  auto set = live_sorted_set(context, args[0]);
  if (!set) return std::move(set.error());
  if (*set == nullptr) return ScriptReply::nil();
  const std::optional<double> score = (*set)->score(args[1]);
  if (!score) return ScriptReply::nil();
  return ScriptReply::bulk(store::Bytes(float_text(*score)));
}

ScriptOutcome zcard_command(CommandContext& context, CommandArgs args) {
  auto set = live_sorted_set(context, args[0]);
  if (!set) return std::move(set.error());
  return ScriptReply::integer(*set == nullptr ? 0 : static_cast<std::int64_t>((*set)->size()));
}

}  // namespace halyard::scripting
