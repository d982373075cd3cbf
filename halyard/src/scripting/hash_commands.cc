// Script commands on hashes: HSET, HGET, HDEL, HGETALL, HVALS, HEXISTS and HINCRBY. A hash
// that loses its last field stays under its key.
#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/number_text.h"

namespace halyard::scripting {

namespace {

// The live hash, null for a missing key, or the WRONGTYPE reply.
tl::expected<store::HashValue*, ScriptReply> live_hash(CommandContext& context,
                                                       std::string_view key) {
  return live_entry_of_kind(context.data, key, store::ValueKind::Hash).map([](store::Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_hash();
  });
}

// As live_hash, but a missing key first gets an empty hash without a deadline.
tl::expected<store::HashValue*, ScriptReply> hash_or_create(CommandContext& context,
                                                            std::string_view key) {
  return context.data.find_or_create(key, store::ValueKind::Hash, &store::Entry::new_hash)
      .map([](store::Entry* entry) { return entry->value.as_hash(); })
      .map_error([](const store::StoreError&) { return wrong_type_reply(); });
}

}  // namespace

ScriptOutcome hset_command(CommandContext& context, CommandArgs args) {
  auto hash = hash_or_create(context, args[0]);
  if (!hash) return std::move(hash.error());
  std::int64_t added = 0;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if ((*hash)->insert_or_assign(args[i], args[i + 1]).second) ++added;
  }
  return ScriptReply::integer(added);
}

ScriptOutcome hget_command(CommandContext& context, CommandArgs args) {
  auto hash = live_hash(context, args[0]);
  if (!hash) return std::move(hash.error());
  if (*hash == nullptr) return ScriptReply::nil();
  const auto it = (*hash)->find(args[1]);
  return it == (*hash)->end() ? ScriptReply::nil() : ScriptReply::bulk(it->second);
}

ScriptOutcome hdel_command(CommandContext& context, CommandArgs args) {
  return remove_each(live_hash(context, args[0]), args.subspan(1));
}

ScriptOutcome hgetall_command(CommandContext& context, CommandArgs args) {
  auto hash = live_hash(context, args[0]);
  if (!hash) return std::move(hash.error());
  std::vector<ScriptReply> items;
  if (*hash != nullptr) {
    items.reserve((*hash)->size() * 2);
    for (const auto& [field, value] : **hash) {
      items.push_back(ScriptReply::bulk(field));
      items.push_back(ScriptReply::bulk(value));
    }
  }
  return ScriptReply::array(std::move(items));
}

ScriptOutcome hvals_command(CommandContext& context, CommandArgs args) {
  auto hash = live_hash(context, args[0]);
  if (!hash) return std::move(hash.error());
  std::vector<ScriptReply> items;
  if (*hash != nullptr) {
    items.reserve((*hash)->size());
    for (const auto& [field, value] : **hash) items.push_back(ScriptReply::bulk(value));
  }
  return ScriptReply::array(std::move(items));
}

ScriptOutcome hexists_command(CommandContext& context, CommandArgs args) {
  auto hash = live_hash(context, args[0]);
  if (!hash) return std::move(hash.error());
  return ScriptReply::integer(*hash != nullptr && (*hash)->contains(args[1]) ? 1 : 0);
}

ScriptOutcome hincrby_command(CommandContext& context, CommandArgs args) {
  const std::optional<std::int64_t> increment = parse_i64_arg(args[2]);
  if (!increment) return tl::unexpected(std::string(kNotAnInteger));
  auto hash = hash_or_create(context, args[0]);
  if (!hash) return std::move(hash.error());
  store::StoreResult<std::int64_t> sum = store::increment_field(**hash, args[1], *increment);
  if (!sum) return ScriptReply::error(sum.error().message());
  return ScriptReply::integer(*sum);
}

}  // namespace halyard::scripting
