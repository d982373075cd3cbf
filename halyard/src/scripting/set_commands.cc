// Script commands on sets: SADD, SREM, SISMEMBER and SMEMBERS, each the store's rule of the
// same name (set.h) on the lent key space.
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/set.h"

namespace halyard::scripting {

ScriptOutcome sadd_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::sadd(context.data, args[0], args.subspan(1)), count_reply);
}

ScriptOutcome srem_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::srem(context.data, args[0], args.subspan(1)), count_reply);
}

ScriptOutcome sismember_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::sismember(context.data, args[0], args[1]), flag_reply);
}

ScriptOutcome smembers_command(CommandContext& context, CommandArgs args) {
  return reply_of(store::smembers(context.data, args[0]),
                  [](const std::vector<store::Bytes>& members) { return bulk_array(members); });
}

}  // namespace halyard::scripting
