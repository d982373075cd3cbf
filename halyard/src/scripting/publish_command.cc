// PUBLISH from a script: one "message" item on the run's publish handle. It does not look at
// the pub/sub registry, so it neither counts receivers nor sends pattern items.
#include "halyard/src/scripting/commands.h"

namespace halyard::scripting {

ScriptOutcome publish_command(CommandContext& context, CommandArgs args) {
  if (context.publish != nullptr) {
    context.publish->send(store::PubSubMessage{"message", args[0], args[1], std::nullopt});
  }
  return ScriptReply::integer(0);
}

}  // namespace halyard::scripting
