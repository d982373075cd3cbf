// Script commands on streams: XADD, XLEN, XDEL, XACK, XREAD, XRANGE, XREVRANGE and XCLAIM.
// They read their ids and options in their own ways, then run the store's rules on the stream
// in hand (stream.h), so a script and a method change a stream alike. A stream created here has
// no time to live, and no command removes a stream key.
//
// Text arguments are read as UTF-8 with invalid sequences replaced, but every byte that these
// readers look for ("-", "(", "+", digits, ASCII letters) stands for itself in raw bytes too,
// so ids and numbers are read from the raw bytes with the same result.
#include <limits>

#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/stream.h"

namespace halyard::scripting {

namespace {

using store::StreamId;
using store::StreamValue;

constexpr char kInvalidId[] = "ERR Invalid stream ID specified as stream command argument";
constexpr char kSyntaxError[] = "ERR syntax error";
constexpr char kUnbalancedRead[] =
    "ERR Unbalanced XREAD list of streams: for each stream key an ID must be specified";
constexpr char kInvalidMinIdle[] = "ERR Invalid min-idle-time argument for XCLAIM";

constexpr std::uint64_t kLastPart = std::numeric_limits<std::uint64_t>::max();

// The live stream, null for a missing key, or the WRONGTYPE reply.
tl::expected<StreamValue*, ScriptReply> live_stream(CommandContext& context, std::string_view key) {
  return live_entry_of_kind(context.data, key, store::ValueKind::Stream)
      .map([](store::Entry* entry) {
        return entry == nullptr ? nullptr : entry->value.as_stream();
      });
}

// The stream's group of that name; null when the stream is missing or has no such group.
store::ConsumerGroup* group_of(StreamValue* stream, std::string_view name) {
  if (stream == nullptr) return nullptr;
  const auto it = stream->groups.find(name);
  return it == stream->groups.end() ? nullptr : &it->second;
}

// Split at the first "-", each part an unsigned decimal or 0. Never fails.
StreamId loose_id(std::string_view text) {
  const std::size_t dash = text.find('-');
  const std::string_view ms = text.substr(0, dash);
  const std::string_view seq = dash == std::string_view::npos ? "" : text.substr(dash + 1);
  return StreamId{parse_u64_arg(ms).value_or(0), parse_u64_arg(seq).value_or(0)};
}

// XDEL and XACK: the ids read loosely, texts without "-" passed over.
std::vector<StreamId> loose_ids(CommandArgs texts) {
  std::vector<StreamId> ids;
  ids.reserve(texts.size());
  for (const store::Bytes& text : texts) {
    if (text.view().find('-') != std::string_view::npos) ids.push_back(loose_id(text));
  }
  return ids;
}

ScriptReply id_reply(StreamId id) { return ScriptReply::bulk(store::Bytes(id.to_text())); }

// [id, [field, value, ...]] in the field map's own order.
ScriptReply stream_entry_to_reply(StreamId id, const store::StreamFields& fields) {
  std::vector<ScriptReply> pairs;
  pairs.reserve(fields.size() * 2);
  for (const auto& [field, value] : fields) {
    pairs.push_back(ScriptReply::bulk(field));
    pairs.push_back(ScriptReply::bulk(value));
  }
  std::vector<ScriptReply> entry;
  entry.reserve(2);
  entry.push_back(id_reply(id));
  entry.push_back(ScriptReply::array(std::move(pairs)));
  return ScriptReply::array(std::move(entry));
}

ScriptReply entries_reply(const std::vector<store::StreamEntry>& entries) {
  std::vector<ScriptReply> items;
  items.reserve(entries.size());
  for (const store::StreamEntry& entry : entries)
    items.push_back(stream_entry_to_reply(entry.id, entry.fields));
  return ScriptReply::array(std::move(items));
}

struct IdBound {
  StreamId id;
  bool exclusive = false;
};

enum class Side : std::uint8_t { Start, End };

// "(" makes the bound exclusive; "-" and "+" are the smallest and the largest id; "ms" alone
// takes the side's extreme sequence.
std::optional<IdBound> parse_stream_id_bound(std::string_view text, Side side) {
  IdBound bound;
  if (!text.empty() && text.front() == '(') {
    bound.exclusive = true;
    text.remove_prefix(1);
  }
  if (text == "-") return bound;
  if (text == "+") {
    bound.id = StreamId::max();
    return bound;
  }
  const std::size_t dash = text.find('-');
  const std::optional<std::uint64_t> ms = parse_u64_arg(text.substr(0, dash));
  const std::optional<std::uint64_t> seq =
      dash == std::string_view::npos
          ? std::optional<std::uint64_t>(side == Side::Start ? 0 : kLastPart)
          : parse_u64_arg(text.substr(dash + 1));
  if (!ms || !seq) return std::nullopt;
  bound.id = StreamId{*ms, *seq};
  return bound;
}

// The bounds as an inclusive pair of ids; none when nothing can lie between them.
std::optional<std::pair<StreamId, StreamId>> inclusive_range(IdBound start, IdBound end) {
  if (start.exclusive) {
    if (start.id == StreamId::max()) return std::nullopt;
    start.id = start.id.seq == kLastPart ? StreamId{start.id.ms + 1, 0}
                                         : StreamId{start.id.ms, start.id.seq + 1};
  }
  if (end.exclusive) {
    if (end.id == StreamId{}) return std::nullopt;
    end.id =
        end.id.seq == 0 ? StreamId{end.id.ms - 1, kLastPart} : StreamId{end.id.ms, end.id.seq - 1};
  }
  if (start.id > end.id) return std::nullopt;
  return std::pair{start.id, end.id};
}

// XRANGE and XREVRANGE: the start bound is read first, wherever it stands.
ScriptOutcome range_command(CommandContext& context, CommandArgs args, bool reversed) {
  const std::optional<IdBound> start =
      parse_stream_id_bound(reversed ? args[2] : args[1], Side::Start);
  if (!start) return ScriptReply::error(kInvalidId);
  const std::optional<IdBound> end = parse_stream_id_bound(reversed ? args[1] : args[2], Side::End);
  if (!end) return ScriptReply::error(kInvalidId);
  std::optional<std::uint64_t> count;
  for (std::size_t i = 3; i < args.size(); i += 2) {
    if (i + 1 == args.size() || !is_word(args[i], "COUNT")) return ScriptReply::error(kSyntaxError);
    count = parse_u64_arg(args[i + 1]);
    if (!count) return ScriptReply::error(kNotAnInteger);
  }
  auto stream = live_stream(context, args[0]);
  if (!stream) return std::move(stream.error());
  const auto range = inclusive_range(*start, *end);
  if (*stream == nullptr || !range) return ScriptReply::array({});
  return entries_reply(
      reversed ? store::stream_range_reversed(**stream, range->first, range->second, count)
               : store::stream_range(**stream, range->first, range->second, count));
}

}  // namespace

ScriptOutcome xadd_command(CommandContext& context, CommandArgs args) {
  const std::string_view id_text = args[1];
  auto entry =
      context.data.find_or_create(args[0], store::ValueKind::Stream, &store::Entry::new_stream);
  if (!entry) return wrong_type_reply();
  std::optional<StreamId> id;
  if (id_text != "*") {
    if (id_text.find('-') == std::string_view::npos) return ScriptReply::error(kInvalidId);
    id = store::parse_stream_id(id_text);
    if (!id) return tl::unexpected(std::string(kInvalidId));
  }
  store::StreamFields fields = store::new_hash_value();
  for (std::size_t i = 2; i + 1 < args.size(); i += 2)
    fields.insert_or_assign(args[i], args[i + 1]);
  const std::uint64_t clock_ms =
      context.wall_clock != nullptr ? (*context.wall_clock)() : store::system_clock_ms()();
  auto added = store::append_stream_entry((*entry)->value, std::move(fields), id, clock_ms);
  if (!added) return ScriptReply::error(added.error().message());
  return id_reply(*added);
}

ScriptOutcome xlen_command(CommandContext& context, CommandArgs args) {
  auto stream = live_stream(context, args[0]);
  if (!stream) return std::move(stream.error());
  return ScriptReply::integer(
      *stream == nullptr ? 0 : static_cast<std::int64_t>((*stream)->entries.size()));
}

ScriptOutcome xdel_command(CommandContext& context, CommandArgs args) {
  auto stream = live_stream(context, args[0]);
  if (!stream) return std::move(stream.error());
  if (*stream == nullptr) return ScriptReply::integer(0);
  const std::vector<StreamId> ids = loose_ids(args.subspan(1));
  return ScriptReply::integer(
      static_cast<std::int64_t>(store::delete_stream_entries(**stream, ids)));
}

ScriptOutcome xack_command(CommandContext& context, CommandArgs args) {
  auto stream = live_stream(context, args[0]);
  if (!stream) return std::move(stream.error());
  store::ConsumerGroup* group = group_of(*stream, args[1]);
  if (group == nullptr) return ScriptReply::integer(0);
  const std::vector<StreamId> ids = loose_ids(args.subspan(2));
  return ScriptReply::integer(static_cast<std::int64_t>(store::acknowledge_pending(*group, ids)));
}

ScriptOutcome xread_command(CommandContext& context, CommandArgs args) {
  std::optional<std::uint64_t> count;
  std::size_t streams_at = args.size() + 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (is_word(args[i], "STREAMS")) {
      streams_at = i + 1;
      break;
    }
    if (is_word(args[i], "COUNT")) {
      if (i + 1 == args.size()) return ScriptReply::error(kSyntaxError);
      count = parse_u64_arg(args[++i]);
      if (!count) return tl::unexpected(std::string(kNotAnInteger));
    }
  }
  if (streams_at > args.size()) return ScriptReply::error(kUnbalancedRead);
  const CommandArgs part = args.subspan(streams_at);
  if (part.empty() || part.size() % 2 != 0) return ScriptReply::error(kUnbalancedRead);
  const std::size_t pairs = part.size() / 2;
  std::vector<ScriptReply> result;
  for (std::size_t i = 0; i < pairs; ++i) {
    const store::Bytes& key = part[i];
    const StreamId after = loose_id(part[pairs + i]);
    auto stream = live_stream(context, key);
    if (!stream) return std::move(stream.error());
    if (*stream == nullptr) continue;
    const std::vector<store::StreamEntry> read =
        store::stream_entries_after(**stream, after, count);
    if (read.empty()) continue;
    std::vector<ScriptReply> pair;
    pair.reserve(2);
    pair.push_back(ScriptReply::bulk(key));
    pair.push_back(entries_reply(read));
    result.push_back(ScriptReply::array(std::move(pair)));
  }
  if (result.empty()) return ScriptReply::nil();
  return ScriptReply::array(std::move(result));
}

ScriptOutcome xrange_command(CommandContext& context, CommandArgs args) {
  return range_command(context, args, false);
}

ScriptOutcome xrevrange_command(CommandContext& context, CommandArgs args) {
  return range_command(context, args, true);
}

ScriptOutcome xclaim_command(CommandContext& context, CommandArgs args) {
  store::ClaimOptions options;
  const std::optional<std::uint64_t> min_idle = parse_u64_arg(args[3]);
  if (!min_idle) return tl::unexpected(std::string(kInvalidMinIdle));
  options.min_idle_ms = *min_idle;
  std::vector<StreamId> ids;
  for (std::size_t i = 4; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (has_value && is_word(args[i], "IDLE")) {
      options.idle_ms = parse_u64_arg(args[++i]).value_or(0);
    } else if (has_value && is_word(args[i], "RETRYCOUNT")) {
      options.retry_count = parse_u64_arg(args[++i]).value_or(0);
    } else if (is_word(args[i], "JUSTID")) {
      options.just_id = true;
    } else if (is_word(args[i], "FORCE")) {
      options.force = true;
    } else if (std::optional<StreamId> id = store::parse_stream_id(args[i])) {
      ids.push_back(*id);
    }
  }
  auto stream = live_stream(context, args[0]);
  if (!stream) return std::move(stream.error());
  store::ConsumerGroup* group = group_of(*stream, args[1]);
  if (group == nullptr) {
    return ScriptReply::error(store::StoreError::no_group(args[0], args[1]).message() +
                              " in XCLAIM");
  }
  const std::vector<store::ClaimedEntry> rows =
      store::claim_pending(**stream, *group, args[2], ids, options, context.data.now());
  std::vector<ScriptReply> items;
  items.reserve(rows.size());
  for (const store::ClaimedEntry& row : rows) {
    items.push_back(row.fields ? stream_entry_to_reply(row.id, *row.fields) : id_reply(row.id));
  }
  return ScriptReply::array(std::move(items));
}

}  // namespace halyard::scripting
