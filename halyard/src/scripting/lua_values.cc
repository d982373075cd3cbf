/*
 * Walks Lua values on the stack into ScriptReply trees and back, and turns single values into
 * bytes or text. value_to_reply picks by Lua type and table_to_reply reads a table's fields and
 * elements; the two call each other down a nested table, and a failure at one depth is handed up
 * in place of the partial reply. reply_to_lua recurses the other way and leaves one value on the
 * stack per call.
 */
#include "halyard/src/scripting/lua_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "halyard/src/scripting/commands.h"
#include "halyard/src/store/number_text.h"
#include "halyard/src/store/utf8.h"

namespace halyard::scripting {

namespace {

// Slots one level of lua_to_reply uses: the table's field or element, and one spare.
constexpr int kSlotsPerLevel = 3;
constexpr char kNoStackSpace[] = "ERR out of memory while reading the script's reply";

// The view points into Lua's own string, so callers copy the bytes before the value leaves the
// stack.
std::string_view string_at(lua_State* state, int index) {
  std::size_t length = 0;
  const char* data = lua_tolstring(state, index, &length);  // a string: no conversion, no raise
  return {data, length};
}

// Truncated toward zero and clamped to the signed 64-bit range; NaN gives 0.
std::int64_t float_to_integer(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // The largest int64 has no exact double, so the bound is 2^63 itself and the test includes it;
  // casting such a value would be undefined. 1e19 gives 9223372036854775807, and -2.7 gives -2.
  if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

// The text at table[key] when it is a string, else none; the key string sits at `key`.
std::optional<std::string> text_field(lua_State* state, int table, int key) {
  lua_pushvalue(state, key);
  std::optional<std::string> text;
  // lua_rawget swaps the key's copy for the value, so one pop balances the stack on both paths. A
  // number does not count as text: {err = 5} is read as an array.
  if (lua_rawget(state, table) == LUA_TSTRING)
    text = store::decode_utf8_lossy(string_at(state, -1));
  lua_pop(state, 1);
  return text;
}

ScriptOutcome table_to_reply(lua_State* state, int table, int err_key, int ok_key, int depth);

ScriptOutcome value_to_reply(lua_State* state, int index, int err_key, int ok_key, int depth) {
  switch (lua_type(state, index)) {
    case LUA_TBOOLEAN:
      return lua_toboolean(state, index) ? ScriptReply::integer(1) : ScriptReply::nil();
    case LUA_TNUMBER:
      if (lua_isinteger(state, index)) return ScriptReply::integer(lua_tointeger(state, index));
      return ScriptReply::integer(float_to_integer(lua_tonumber(state, index)));
    case LUA_TSTRING:
      return ScriptReply::bulk(store::Bytes(string_at(state, index)));
    case LUA_TTABLE:
      // Only tables add depth. The outermost is at 1, so 1000 nested tables pass and the next one
      // in is refused.
      return table_to_reply(state, lua_absindex(state, index), err_key, ok_key, depth + 1);
    default:  // nil, functions, userdata, threads
      return ScriptReply::nil();
  }
}

ScriptOutcome table_to_reply(lua_State* state, int table, int err_key, int ok_key, int depth) {
  if (depth > kMostReplyDepth) return tl::unexpected(std::string(kReplyTooDeep));
  if (!lua_checkstack(state, kSlotsPerLevel)) return tl::unexpected(std::string(kNoStackSpace));
  // err is looked at before ok, and both before the elements: {'a', err = 'x'} becomes an Error
  // and the 'a' is dropped.
  if (std::optional<std::string> err = text_field(state, table, err_key)) {
    return ScriptReply::error(std::move(*err));
  }
  if (std::optional<std::string> ok = text_field(state, table, ok_key)) {
    return ScriptReply::status(std::move(*ok));
  }
  std::vector<ScriptReply> items;
  // The first nil ends the array, so {1, nil, 3} gives one item.
  for (lua_Integer i = 1; lua_rawgeti(state, table, i) != LUA_TNIL; ++i) {
    ScriptOutcome item = value_to_reply(state, -1, err_key, ok_key, depth);
    lua_pop(state, 1);
    if (!item) return item;
    items.push_back(std::move(*item));
  }
  lua_pop(state, 1);  // the nil that ended the array
  return ScriptReply::array(std::move(items));
}

void push_text_table(lua_State* state, const char* key, const std::string& text) {
  lua_createtable(state, 0, 1);
  lua_pushlstring(state, text.data(), text.size());
  lua_setfield(state, -2, key);
}

}  // namespace

ScriptOutcome lua_to_reply(lua_State* state, int index, int err_key, int ok_key) {
  return value_to_reply(state, lua_absindex(state, index), lua_absindex(state, err_key),
                        lua_absindex(state, ok_key), 0);
}

void reply_to_lua(lua_State* state, const ScriptReply& reply) {
  luaL_checkstack(state, 3, "reply nests too deeply");
  switch (reply.kind()) {
    case ScriptReply::Kind::Bulk:
      lua_pushlstring(state, reply.bulk_bytes().data(), reply.bulk_bytes().size());
      return;
    case ScriptReply::Kind::Integer:
      lua_pushinteger(state, reply.integer_value());
      return;
    case ScriptReply::Kind::Array: {
      const std::vector<ScriptReply>& items = reply.items();
      // The size is only a preallocation hint, so clamping it to fit an int loses no items.
      lua_createtable(state, static_cast<int>(std::min<std::size_t>(items.size(), INT32_MAX)), 0);
      lua_Integer position = 0;
      for (const ScriptReply& item : items) {
        reply_to_lua(state, item);
        lua_rawseti(state, -2, ++position);
      }
      return;
    }
    case ScriptReply::Kind::Nil:
      // false rather than nil, which would leave a hole in an array: 1, Nil, 3 becomes {1, false,
      // 3}. value_to_reply turns false back into Nil.
      lua_pushboolean(state, 0);
      return;
    case ScriptReply::Kind::Error:
      push_text_table(state, "err", reply.text());
      return;
    case ScriptReply::Kind::Status:
      push_text_table(state, "ok", reply.text());
      return;
  }
}

store::Bytes script_arg_to_bytes(lua_State* state, int index) {
  switch (lua_type(state, index)) {
    case LUA_TSTRING:
      return store::Bytes(string_at(state, index));
    case LUA_TNUMBER:
      // Numbers are formatted here because lua_tolstring would change the stack value to a string
      // in place and could raise.
      if (lua_isinteger(state, index)) {
        return store::Bytes(store::format_int64(lua_tointeger(state, index)));
      }
      return store::Bytes(float_text(lua_tonumber(state, index)));
    default:
      return store::Bytes();
  }
}

std::string render_error(lua_State* state, int index) {
  switch (lua_type(state, index)) {
    case LUA_TSTRING:
      return store::decode_utf8_lossy(string_at(state, index));
    case LUA_TNUMBER:
      if (lua_isinteger(state, index)) return store::format_int64(lua_tointeger(state, index));
      return float_text(lua_tonumber(state, index));
    default:
      // Names the type only; no __tostring metamethod runs, so no script code can raise here.
      return std::string("(error object is a ") + lua_typename(state, lua_type(state, index)) +
             " value)";
  }
}

}  // namespace halyard::scripting
