// Script commands on lists: LPUSH, RPUSH, LPOP, RPOP, LLEN, LRANGE, LINDEX, LSET, LREM,
// LINSERT, LTRIM, LMOVE and RPOPLPUSH, each the store's rule (list.h) on the lent key space.
// Number and word arguments are read before the key map is looked at. The rules fire no
// signal: the dispatcher asks for the list wake-up from the reply. Every failure here is an
// Error reply.
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/list.h"
#include "halyard/src/store/utf8.h"

namespace halyard::scripting {

namespace {

using store::ListEnd;

tl::expected<std::int64_t, ScriptReply> integer_arg(std::string_view text) {
  const std::optional<std::int64_t> value = parse_i64_arg(text);
  if (!value) return tl::unexpected(ScriptReply::error(kNotAnInteger));
  return *value;
}

ScriptOutcome ok_reply() { return ScriptReply::status("OK"); }

ScriptOutcome push_command(CommandContext& context, CommandArgs args, ListEnd end) {
  return reply_of(store::list_push(context.data, args[0], args.subspan(1), end), count_reply);
}

ScriptReply pop_reply(const store::PopResult& popped) {
  switch (popped.kind) {
    case store::PopResult::Kind::Nil:
      return ScriptReply::nil();
    case store::PopResult::Kind::Single:
      return ScriptReply::bulk(popped.elements.front());
    case store::PopResult::Kind::Many:
      break;
  }
  return bulk_array(popped.elements);
}

ScriptOutcome pop_command(CommandContext& context, CommandArgs args, ListEnd end) {
  // Unlike the method's, the count is read as a signed integer, and a negative one is refused
  // here with a text of its own.
  std::optional<std::uint64_t> count;
  if (args.size() == 2) {
    auto read = integer_arg(args[1]);
    if (!read) return std::move(read.error());
    if (*read < 0) return ScriptReply::error("ERR value is out of range, must be positive");
    count = static_cast<std::uint64_t>(*read);
  }
  return reply_of(store::list_pop(context.data, args[0], count, end), pop_reply);
}

ScriptOutcome move_command(CommandContext& context, CommandArgs args, ListEnd from, ListEnd to) {
  return reply_of(store::lmove(context.data, args[0], args[1], from, to), bulk_or_nil);
}

tl::expected<ListEnd, ScriptReply> direction_arg(std::string_view text) {
  return store::parse_direction(store::decode_utf8_lossy(text)).map_error(store_error_reply);
}

}  // namespace

ScriptOutcome lpush_command(CommandContext& context, CommandArgs args) {
  return push_command(context, args, ListEnd::Left);
}

ScriptOutcome rpush_command(CommandContext& context, CommandArgs args) {
  return push_command(context, args, ListEnd::Right);
}

ScriptOutcome lpop_command(CommandContext& context, CommandArgs args) {
  return pop_command(context, args, ListEnd::Left);
}

ScriptOutcome rpop_command(CommandContext& context, CommandArgs args) {
  return pop_command(context, args, ListEnd::Right);
}

ScriptOutcome llen_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::llen(context.data, args[0]), count_reply);
}

ScriptOutcome lrange_command(CommandContext& context, CommandArgs args) {
  auto start = integer_arg(args[1]);
  if (!start) return std::move(start.error());
  auto stop = integer_arg(args[2]);
  if (!stop) return std::move(stop.error());
  return reply_of(store::lrange(context.data, args[0], *start, *stop),
                  [](const std::vector<store::Bytes>& elements) { return bulk_array(elements); });
}

ScriptOutcome lindex_command(CommandContext& context, CommandArgs args) {
  auto index = integer_arg(args[1]);
  if (!index) return std::move(index.error());
  return reply_of(store::lindex(context.data, args[0], *index), bulk_or_nil);
}

ScriptOutcome lset_command(CommandContext& context, CommandArgs args) {
  auto index = integer_arg(args[1]);
  if (!index) return std::move(index.error());
  return reply_of(store::lset(context.data, args[0], *index, args[2]), ok_reply);
}

ScriptOutcome lrem_command(CommandContext& context, CommandArgs args) {
  auto count = integer_arg(args[1]);
  if (!count) return std::move(count.error());
  return reply_of(store::lrem(context.data, args[0], *count, args[2]), count_reply);
}

ScriptOutcome linsert_command(CommandContext& context, CommandArgs args) {
  auto where = store::parse_insert_position(store::decode_utf8_lossy(args[1]));
  if (!where) return store_error_reply(where.error());
  return reply_of(store::linsert(context.data, args[0], *where, args[2], args[3]),
                  ScriptReply::integer);
}

ScriptOutcome ltrim_command(CommandContext& context, CommandArgs args) {
  auto start = integer_arg(args[1]);
  if (!start) return std::move(start.error());
  auto stop = integer_arg(args[2]);
  if (!stop) return std::move(stop.error());
  return reply_of(store::ltrim(context.data, args[0], *start, *stop), ok_reply);
}

ScriptOutcome lmove_command(CommandContext& context, CommandArgs args) {
  // Unlike the method, both direction words are required (the count rule sees to it).
  auto from = direction_arg(args[2]);
  if (!from) return std::move(from.error());
  auto to = direction_arg(args[3]);
  if (!to) return std::move(to.error());
  return move_command(context, args, *from, *to);
}

ScriptOutcome rpoplpush_command(CommandContext& context, CommandArgs args) {
  return move_command(context, args, ListEnd::Right, ListEnd::Left);
}

}  // namespace halyard::scripting
