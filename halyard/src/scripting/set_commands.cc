// Script commands on sets: SADD, SREM, SISMEMBER and SMEMBERS. A set that loses its last
// member stays under its key.
#include "halyard/src/scripting/commands.h"

namespace halyard::scripting {

namespace {

// The live set, null for a missing key, or the WRONGTYPE reply.
tl::expected<store::SetValue*, ScriptReply> live_set(CommandContext& context,
                                                     std::string_view key) {
  return live_entry_of_kind(context.data, key, store::ValueKind::Set).map([](store::Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_set();
  });
}

}  // namespace

ScriptOutcome sadd_command(CommandContext& context, CommandArgs args) {
  auto entry = context.data.find_or_create(args[0], store::ValueKind::Set, &store::Entry::new_set);
  if (!entry) return wrong_type_reply();
  store::SetValue& set = *(*entry)->value.as_set();
  std::int64_t added = 0;
  for (const store::Bytes& member : args.subspan(1)) added += set.insert(member).second ? 1 : 0;
  return ScriptReply::integer(added);
}

ScriptOutcome srem_command(CommandContext& context, CommandArgs args) {
  return remove_each(live_set(context, args[0]), args.subspan(1));
}

ScriptOutcome sismember_command(CommandContext& context, CommandArgs args) {
  auto set = live_set(context, args[0]);
  if (!set) return std::move(set.error());
  return ScriptReply::integer(*set != nullptr && (*set)->contains(args[1]) ? 1 : 0);
}

ScriptOutcome smembers_command(CommandContext& context, CommandArgs args) {
  auto set = live_set(context, args[0]);
  if (!set) return std::move(set.error());
  if (*set == nullptr) return ScriptReply::array({});
  return bulk_array(**set);
}

}  // namespace halyard::scripting
