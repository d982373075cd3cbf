// The handlers of the script commands and the rules they share. Each handler runs after the
// dispatcher's frame has checked the name and the argument count, so it may index its
// arguments up to the count's minimum without checking.
//
// A data command's rule is not written here: the handler reads its arguments (numbers and
// words before the key map is looked at), calls the rule of the kind's file in the store on
// the lent key space (hash.h, list.h, set.h, sorted_set.h, stream.h, keys.h, string.h), and
// turns the result into a reply through reply_of, whose store_error_reply is the one mapping
// of a store error. Where a script command differs from the method of the same name, the
// difference shows at that call, with a comment.
//
// Threading: as the dispatcher (dispatcher.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "halyard/src/scripting/dispatcher.h"
#include "halyard/src/store/store_error.h"
#include "halyard/src/store/value.h"

namespace halyard::scripting {

using CommandArgs = std::span<const store::Bytes>;
using CommandHandler = ScriptOutcome (*)(CommandContext&, CommandArgs);

inline constexpr char kNotAnInteger[] = "ERR value is not an integer or out of range";

// An optional "+", then one or more ASCII digits, within 64 unsigned bits.
std::optional<std::uint64_t> parse_u64_arg(std::string_view text);
// As parse_u64_arg with an optional "+" or "-" and the signed 64-bit range.
std::optional<std::int64_t> parse_i64_arg(std::string_view text);

// Whether the option word argument is `word` (upper case) once upper-cased by the Unicode
// case rules.
bool is_word(std::string_view argument, std::string_view word);

// A float as its shortest round-trip decimal text, positional (no exponent); "inf", "-inf"
// and "NaN" for the values that have no digits.
std::string float_text(double value);

// The Error reply for a live key of another kind.
ScriptReply wrong_type_reply();
// Lazy expiry then the kind test: the live entry, null for a missing key, or the WRONGTYPE
// Error reply for another kind.
tl::expected<store::Entry*, ScriptReply> live_entry_of_kind(store::KeySpace& data,
                                                            std::string_view key,
                                                            store::ValueKind kind);

// A store error as the script sees it: an Error reply of its text.
ScriptReply store_error_reply(const store::StoreError& error);

// A store rule's result as a command's outcome: the error through store_error_reply, the value
// through to_reply.
template <class T, class ToReply>
ScriptOutcome reply_of(store::StoreResult<T> result, ToReply&& to_reply) {
  if (!result) return store_error_reply(result.error());
  if constexpr (std::is_void_v<T>) {
    return to_reply();
  } else {
    return to_reply(std::move(*result));
  }
}

// Integer replies of counts and flags.
ScriptReply count_reply(std::uint64_t count);
ScriptReply flag_reply(bool flag);
// Bulk of the bytes, Nil for none.
ScriptReply bulk_or_nil(const std::optional<store::Bytes>& bytes);

// An Array of Bulk replies.
template <class Range>
ScriptReply bulk_array(const Range& items) {
  std::vector<ScriptReply> replies;
  replies.reserve(items.size());
  for (const store::Bytes& item : items) replies.push_back(ScriptReply::bulk(item));
  return ScriptReply::array(std::move(replies));
}

// Keys and strings.
ScriptOutcome get_command(CommandContext&, CommandArgs);
ScriptOutcome set_command(CommandContext&, CommandArgs);
ScriptOutcome del_command(CommandContext&, CommandArgs);
ScriptOutcome exists_command(CommandContext&, CommandArgs);
ScriptOutcome expire_command(CommandContext&, CommandArgs);
ScriptOutcome pexpire_command(CommandContext&, CommandArgs);

// Hashes.
ScriptOutcome hset_command(CommandContext&, CommandArgs);
ScriptOutcome hget_command(CommandContext&, CommandArgs);
ScriptOutcome hdel_command(CommandContext&, CommandArgs);
ScriptOutcome hgetall_command(CommandContext&, CommandArgs);
ScriptOutcome hvals_command(CommandContext&, CommandArgs);
ScriptOutcome hexists_command(CommandContext&, CommandArgs);
ScriptOutcome hincrby_command(CommandContext&, CommandArgs);

// Sets.
ScriptOutcome sadd_command(CommandContext&, CommandArgs);
ScriptOutcome srem_command(CommandContext&, CommandArgs);
ScriptOutcome sismember_command(CommandContext&, CommandArgs);
ScriptOutcome smembers_command(CommandContext&, CommandArgs);

// Lists.
ScriptOutcome lpush_command(CommandContext&, CommandArgs);
ScriptOutcome rpush_command(CommandContext&, CommandArgs);
ScriptOutcome lpop_command(CommandContext&, CommandArgs);
ScriptOutcome rpop_command(CommandContext&, CommandArgs);
ScriptOutcome lrange_command(CommandContext&, CommandArgs);
ScriptOutcome llen_command(CommandContext&, CommandArgs);
ScriptOutcome lindex_command(CommandContext&, CommandArgs);
ScriptOutcome lset_command(CommandContext&, CommandArgs);
ScriptOutcome lrem_command(CommandContext&, CommandArgs);
ScriptOutcome linsert_command(CommandContext&, CommandArgs);
ScriptOutcome ltrim_command(CommandContext&, CommandArgs);
ScriptOutcome lmove_command(CommandContext&, CommandArgs);
ScriptOutcome rpoplpush_command(CommandContext&, CommandArgs);

// Sorted sets.
ScriptOutcome zadd_command(CommandContext&, CommandArgs);
ScriptOutcome zrem_command(CommandContext&, CommandArgs);
ScriptOutcome zrange_command(CommandContext&, CommandArgs);
ScriptOutcome zrangebyscore_command(CommandContext&, CommandArgs);
ScriptOutcome zremrangebyscore_command(CommandContext&, CommandArgs);
ScriptOutcome zscore_command(CommandContext&, CommandArgs);
ScriptOutcome zcard_command(CommandContext&, CommandArgs);

// Pub/sub.
ScriptOutcome publish_command(CommandContext&, CommandArgs);

// Streams.
ScriptOutcome xadd_command(CommandContext&, CommandArgs);
ScriptOutcome xlen_command(CommandContext&, CommandArgs);
ScriptOutcome xack_command(CommandContext&, CommandArgs);
ScriptOutcome xdel_command(CommandContext&, CommandArgs);
ScriptOutcome xread_command(CommandContext&, CommandArgs);
ScriptOutcome xrange_command(CommandContext&, CommandArgs);
ScriptOutcome xrevrange_command(CommandContext&, CommandArgs);
ScriptOutcome xclaim_command(CommandContext&, CommandArgs);

}  // namespace halyard::scripting
