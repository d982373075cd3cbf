// Script commands on keys of every kind and on strings: GET, SET, DEL, EXISTS, EXPIRE and
// PEXPIRE.
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/clock.h"

namespace halyard::scripting {

namespace {

std::string upper_case(std::string_view word) {
  std::string upper(word);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// EXPIRE and PEXPIRE: the number first, then the live key gets now plus the time to live.
ScriptOutcome set_time_to_live(CommandContext& context, CommandArgs args,
                               store::TimeToLive (*unit)(std::uint64_t)) {
  const std::optional<std::uint64_t> amount = parse_u64_arg(args[1]);
  if (!amount) return tl::unexpected(std::string(kNotAnInteger));
  if (context.data.find_live(args[0]) == nullptr) return ScriptReply::integer(0);
  context.data.set_deadline(
      args[0], store::Deadline::at(store::saturating_deadline(context.data.now(), unit(*amount))));
  return ScriptReply::integer(1);
}

}  // namespace

ScriptOutcome get_command(CommandContext& context, CommandArgs args) {
  auto entry = live_entry_of_kind(context.data, args[0], store::ValueKind::String);
  if (!entry) return std::move(entry.error());
  if (*entry == nullptr) return ScriptReply::nil();
  return ScriptReply::bulk((*entry)->value.string());
}

ScriptOutcome set_command(CommandContext& context, CommandArgs args) {
  bool nx = false;
  bool xx = false;
  std::optional<store::TimeToLive> ttl;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string option = upper_case(args[i]);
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
  store::KeySpace& data = context.data;
  const store::Entry* existing = data.find(args[0]);
  const bool live = existing != nullptr && !data.is_expired(*existing);
  if ((live && nx) || (!live && xx)) return ScriptReply::nil();
  data.put(args[0], store::Entry::new_string(args[1], ttl, data.now()));
  return ScriptReply::status("OK");
}

ScriptOutcome del_command(CommandContext& context, CommandArgs args) {
  std::int64_t removed = 0;
  for (const store::Bytes& key : args) {
    const store::Entry* entry = context.data.find(key);
    if (entry == nullptr) continue;
    if (!context.data.is_expired(*entry)) ++removed;
    context.data.erase(key);
  }
  return ScriptReply::integer(removed);
}

ScriptOutcome exists_command(CommandContext& context, CommandArgs args) {
  std::int64_t live = 0;
  for (const store::Bytes& key : args) {
    if (context.data.find_live(key) != nullptr) ++live;
  }
  return ScriptReply::integer(live);
}

ScriptOutcome expire_command(CommandContext& context, CommandArgs args) {
  return set_time_to_live(context, args, &store::TimeToLive::seconds);
}

ScriptOutcome pexpire_command(CommandContext& context, CommandArgs args) {
  return set_time_to_live(context, args, &store::TimeToLive::milliseconds);
}

}  // namespace halyard::scripting
