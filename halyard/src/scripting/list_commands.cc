// Script commands on lists: LPUSH, RPUSH, LPOP, RPOP, LLEN, LRANGE, LINDEX, LSET, LREM,
// LINSERT, LTRIM, LMOVE and RPOPLPUSH. Number and word arguments are read before the key map
// is looked at; a list that loses its last element leaves the key map. Every failure here is
// an Error reply.
#include <algorithm>

#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/index_range.h"
#include "halyard/src/store/list.h"
#include "halyard/src/store/utf8.h"

namespace halyard::scripting {

namespace {

using store::ListEnd;
using store::ListValue;

tl::expected<std::int64_t, ScriptReply> integer_arg(std::string_view text) {
  const std::optional<std::int64_t> value = parse_i64_arg(text);
  if (!value) return tl::unexpected(ScriptReply::error(kNotAnInteger));
  return *value;
}

// The live list, null for a missing key, or the WRONGTYPE reply.
tl::expected<ListValue*, ScriptReply> live_list(CommandContext& context, std::string_view key) {
  return live_entry_of_kind(context.data, key, store::ValueKind::List).map([](store::Entry* entry) {
    return entry == nullptr ? nullptr : entry->value.as_list();
  });
}

void erase_if_empty(CommandContext& context, std::string_view key, const ListValue& list) {
  if (list.empty()) context.data.erase(key);
}

// LRANGE and LTRIM: start and stop, then the live list (null and an empty range for a
// missing key) and its range.
struct RangeTarget {
  ListValue* list = nullptr;
  store::IndexRange range;
};

tl::expected<RangeTarget, ScriptReply> range_target(CommandContext& context, CommandArgs args) {
  auto start = integer_arg(args[1]);
  if (!start) return tl::unexpected(std::move(start.error()));
  auto stop = integer_arg(args[2]);
  if (!stop) return tl::unexpected(std::move(stop.error()));
  auto list = live_list(context, args[0]);
  if (!list) return tl::unexpected(std::move(list.error()));
  if (*list == nullptr) return RangeTarget{};
  return RangeTarget{*list, store::index_range((*list)->size(), *start, *stop)};
}

ScriptOutcome push_command(CommandContext& context, CommandArgs args, ListEnd end) {
  auto entry =
      context.data.find_or_create(args[0], store::ValueKind::List, &store::Entry::new_list);
  if (!entry) return wrong_type_reply();
  ListValue& list = *(*entry)->value.as_list();
  for (const store::Bytes& value : args.subspan(1)) store::put_end(list, end, value);
  return ScriptReply::integer(static_cast<std::int64_t>(list.size()));
}

ScriptOutcome pop_command(CommandContext& context, CommandArgs args, ListEnd end) {
  std::optional<std::int64_t> count;
  if (args.size() == 2) {
    auto read = integer_arg(args[1]);
    if (!read) return std::move(read.error());
    if (*read < 0) return ScriptReply::error("ERR value is out of range, must be positive");
    count = *read;
  }
  auto list = live_list(context, args[0]);
  if (!list) return std::move(list.error());
  if (*list == nullptr) return ScriptReply::nil();
  if (count && *count == 0) return ScriptReply::array({});
  if (!count && (*list)->empty()) return ScriptReply::nil();
  ScriptReply reply;
  if (count) {
    const auto popped =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(*count), (*list)->size());
    std::vector<ScriptReply> items;
    items.reserve(popped);
    for (std::uint64_t i = 0; i < popped; ++i)
      items.push_back(ScriptReply::bulk(store::take_end(**list, end)));
    reply = ScriptReply::array(std::move(items));
  } else {
    reply = ScriptReply::bulk(store::take_end(**list, end));
  }
  erase_if_empty(context, args[0], **list);
  return reply;
}

// LMOVE and RPOPLPUSH. The destination's kind is checked before anything is popped.
ScriptOutcome move_command(CommandContext& context, const store::Bytes& source,
                           const store::Bytes& destination, ListEnd from, ListEnd to) {
  store::KeySpace& data = context.data;
  const bool same_key = source == destination;
  store::Entry* source_entry = data.find_live(source);
  // Lazy expiry of the destination; erasing another key leaves source_entry in place.
  const store::Entry* destination_entry = same_key ? nullptr : data.find_live(destination);
  if (source_entry == nullptr) return ScriptReply::nil();
  ListValue* list = source_entry->value.as_list();
  if (list == nullptr) return wrong_type_reply();
  if (list->empty()) return ScriptReply::nil();
  if (destination_entry != nullptr && destination_entry->value.kind() != store::ValueKind::List) {
    return wrong_type_reply();
  }
  store::Bytes element = store::take_end(*list, from);
  if (same_key) {
    store::put_end(*list, to, element);
    return ScriptReply::bulk(std::move(element));
  }
  erase_if_empty(context, source, *list);
  auto target = data.find_or_create(destination, store::ValueKind::List, &store::Entry::new_list);
  store::put_end(*(*target)->value.as_list(), to, element);
  return ScriptReply::bulk(std::move(element));
}

tl::expected<ListEnd, ScriptReply> direction_arg(std::string_view text) {
  return store::parse_direction(store::decode_utf8_lossy(text))
      .map_error(
          [](const store::StoreError& error) { return ScriptReply::error(error.message()); });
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
  auto list = live_list(context, args[0]);
  if (!list) return std::move(list.error());
  return ScriptReply::integer(*list == nullptr ? 0 : static_cast<std::int64_t>((*list)->size()));
}

ScriptOutcome lrange_command(CommandContext& context, CommandArgs args) {
  auto target = range_target(context, args);
  if (!target) return std::move(target.error());
  std::vector<ScriptReply> items;
  items.reserve(target->range.count);
  for (std::size_t i = 0; i < target->range.count; ++i) {
    items.push_back(ScriptReply::bulk((*target->list)[target->range.first + i]));
  }
  return ScriptReply::array(std::move(items));
}

ScriptOutcome lindex_command(CommandContext& context, CommandArgs args) {
  auto index = integer_arg(args[1]);
  if (!index) return std::move(index.error());
  auto list = live_list(context, args[0]);
  if (!list) return std::move(list.error());
  if (*list == nullptr) return ScriptReply::nil();
  const std::optional<std::size_t> position = store::list_index((*list)->size(), *index);
  return position ? ScriptReply::bulk((**list)[*position]) : ScriptReply::nil();
}

ScriptOutcome lset_command(CommandContext& context, CommandArgs args) {
  auto index = integer_arg(args[1]);
  if (!index) return std::move(index.error());
  auto list = live_list(context, args[0]);
  if (!list) return std::move(list.error());
  if (*list == nullptr) return ScriptReply::error("ERR no such key");
  const std::optional<std::size_t> position = store::list_index((*list)->size(), *index);
  if (!position) return ScriptReply::error("ERR index out of range");
  (**list)[*position] = args[2];
  return ScriptReply::status("OK");
}

ScriptOutcome lrem_command(CommandContext& context, CommandArgs args) {
  auto count = integer_arg(args[1]);
  if (!count) return std::move(count.error());
  auto list = live_list(context, args[0]);
  if (!list) return std::move(list.error());
  if (*list == nullptr) return ScriptReply::integer(0);
  ListValue& elements = **list;
  const std::string_view value = args[2];
  std::int64_t removed = 0;
  if (*count < 0) {
    // The magnitude computed unsigned: the most negative count has no positive counterpart.
    const std::uint64_t limit = ~static_cast<std::uint64_t>(*count) + 1;
    for (const std::size_t position : store::lrem_tail_positions(elements, value, limit)) {
      elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(position));
      ++removed;
    }
  } else {
    const auto limit = static_cast<std::uint64_t>(*count);
    auto kept = elements.begin();
    for (auto it = elements.begin(); it != elements.end(); ++it) {
      if (*it == value && (limit == 0 || static_cast<std::uint64_t>(removed) < limit)) {
        ++removed;
      } else {
        *kept++ = std::move(*it);
      }
    }
    elements.erase(kept, elements.end());
  }
  erase_if_empty(context, args[0], elements);
  return ScriptReply::integer(removed);
}

ScriptOutcome linsert_command(CommandContext& context, CommandArgs args) {
  auto where = store::parse_insert_position(store::decode_utf8_lossy(args[1]));
  if (!where) return ScriptReply::error(where.error().message());
  auto list = live_list(context, args[0]);
  if (!list) return std::move(list.error());
  if (*list == nullptr) return ScriptReply::integer(0);
  ListValue& elements = **list;
  const auto pivot = std::find(elements.begin(), elements.end(), args[2]);
  if (pivot == elements.end()) return ScriptReply::integer(-1);
  elements.insert(*where == store::InsertPosition::After ? pivot + 1 : pivot, args[3]);
  return ScriptReply::integer(static_cast<std::int64_t>(elements.size()));
}

ScriptOutcome ltrim_command(CommandContext& context, CommandArgs args) {
  auto target = range_target(context, args);
  if (!target) return std::move(target.error());
  if (target->list == nullptr) return ScriptReply::status("OK");
  if (target->range.count == 0) {
    context.data.erase(args[0]);
  } else {
    *target->list =
        store::clone_list_range(*target->list, target->range.first, target->range.count);
  }
  return ScriptReply::status("OK");
}

ScriptOutcome lmove_command(CommandContext& context, CommandArgs args) {
  auto from = direction_arg(args[2]);
  if (!from) return std::move(from.error());
  auto to = direction_arg(args[3]);
  if (!to) return std::move(to.error());
  return move_command(context, args[0], args[1], *from, *to);
}

ScriptOutcome rpoplpush_command(CommandContext& context, CommandArgs args) {
  return move_command(context, args[0], args[1], ListEnd::Right, ListEnd::Left);
}

}  // namespace halyard::scripting
