// Script commands on keys of every kind and on strings: GET, SET, DEL, EXISTS, EXPIRE and
// PEXPIRE, each the store's rule (keys.h, string.h) on the lent key space.
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/clock.h"
#include "halyard/src/store/keys.h"
#include "halyard/src/store/string.h"
#include "platform/text/ascii.h"

namespace halyard::scripting {

namespace {

// EXPIRE and PEXPIRE: the number first, then the live key gets now plus the time to live.
ScriptOutcome set_time_to_live(CommandContext& context, CommandArgs args,
                               store::TimeToLive (*unit)(std::uint64_t)) {
  const std::optional<std::uint64_t> amount = parse_u64_arg(args[1]);
  if (!amount) return tl::unexpected(std::string(kNotAnInteger));
  return flag_reply(store::expire(context.data, args[0], unit(*amount)));
}

}  // namespace

ScriptOutcome get_command(CommandContext& context, CommandArgs args) {
  context.data.find_live(args[0]);  // lazy expiry: the rule leaves an expired key in place
  return reply_of(store::get(context.data, args[0]), bulk_or_nil);
}

ScriptOutcome set_command(CommandContext& context, CommandArgs args) {
  bool nx = false;
  bool xx = false;
  std::optional<store::TimeToLive> ttl;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string option = platform::text::ToAsciiUpper(args[i]);
    if (option == "NX") {
      nx = true;
    } else if (option == "XX") {
      xx = true;
    } else if (option == "EX" || option == "PX") {
      if (i + 1 >= args.size()) return ScriptReply::error("ERR syntax error");
      const std::optional<std::uint64_t> amount = parse_u64_arg(args[++i]);
      if (!amount) return tl::unexpected(std::string(kNotAnInteger));
      ttl = option == "EX" ? store::TimeToLive::seconds(*amount)
                           : store::TimeToLive::milliseconds(*amount);
    }
  }
  if (!store::set(context.data, args[0], args[1], ttl, nx, xx)) return ScriptReply::nil();
  return ScriptReply::status("OK");
}

ScriptOutcome del_command(CommandContext& context, CommandArgs args) {
  return count_reply(store::del(context.data, args));
}

ScriptOutcome exists_command(CommandContext& context, CommandArgs args) {
  // Unlike the method, which leaves expired keys in place, the script command removes the
  // expired keys it names.
  for (const store::Bytes& key : args) context.data.find_live(key);
  return count_reply(store::exists(context.data, args));
}

ScriptOutcome expire_command(CommandContext& context, CommandArgs args) {
  return set_time_to_live(context, args, &store::TimeToLive::seconds);
}

ScriptOutcome pexpire_command(CommandContext& context, CommandArgs args) {
  return set_time_to_live(context, args, &store::TimeToLive::milliseconds);
}

}  // namespace halyard::scripting
