// Script commands on hashes: HSET, HGET, HDEL, HGETALL, HVALS, HEXISTS and HINCRBY, each the
// store's rule of the same name (hash.h) on the lent key space.
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/hash.h"

namespace halyard::scripting {

namespace {

// Field, value, field, value, ... as one flat Array.
ScriptReply pairs_reply(const store::HashFields& fields) {
  std::vector<ScriptReply> items;
  // Each field takes two slots, so 3 fields reserve 6; an empty hash gives an empty Array.
  items.reserve(fields.size() * 2);
  for (const auto& [field, value] : fields) {
    items.push_back(ScriptReply::bulk(field));
    items.push_back(ScriptReply::bulk(value));
  }
  return ScriptReply::array(std::move(items));
}

}  // namespace

ScriptOutcome hset_command(CommandContext& context, CommandArgs args) {
  std::vector<store::FieldAndValue> pairs;
  // The count is odd because of the leading key, so the halving rounds down to the number of
  // pairs: 5 arguments give 2.
  pairs.reserve(args.size() / 2);
  // Index 0 is the key. With 5 arguments, i takes 1 and 3; the table's odd-count rule leaves no
  // field without a value.
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) pairs.emplace_back(args[i], args[i + 1]);
  return reply_of(store::hset(context.data, args[0], pairs), count_reply);
}

ScriptOutcome hget_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::hget(context.data, args[0], args[1]), bulk_or_nil);
}

ScriptOutcome hdel_command(CommandContext& context, CommandArgs args) {
  // Everything after the key is a field; the minimum of 2 arguments guarantees at least one.
  return reply_of(store::hdel(context.data, args[0], args.subspan(1)), count_reply);
}

ScriptOutcome hgetall_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::hgetall(context.data, args[0]), pairs_reply);
}

ScriptOutcome hvals_command(CommandContext& context, CommandArgs args) {
  // bulk_array is a template, so the lambda fixes its range type before it is passed on.
  return reply_of(store::hvals(context.data, args[0]),
                  [](const std::vector<store::Bytes>& values) { return bulk_array(values); });
}

ScriptOutcome hexists_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::hexists(context.data, args[0], args[1]), flag_reply);
}

ScriptOutcome hincrby_command(CommandContext& context, CommandArgs args) {
  // Parsed before the store is called, so a bad number leaves the key untouched.
  const std::optional<std::int64_t> increment = parse_i64_arg(args[2]);
  // Returned as the outcome's failure side, not as an Error reply.
  if (!increment) return tl::unexpected(std::string(kNotAnInteger));
  // The result may be negative, so it bypasses count_reply, which takes an unsigned count.
  return reply_of(store::hincrby(context.data, args[0], args[1], *increment), ScriptReply::integer);
}

}  // namespace halyard::scripting
