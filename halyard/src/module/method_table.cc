/*
 * Builds the array of PyMethodDef that gives the Halyard class its Python methods. Each method
 * starts as a Row made by keyword, data_command or no_argument, which pair a C entry point with
 * the calling flags it needs and a docstring body. On the first call, halyard_method_table turns
 * the rows into table entries: it puts the text signature before the body, copies names and
 * docstrings into storage whose addresses do not move, and closes the array with a null entry.
 * Later calls return the same array, so its contents must not depend on anything that changes
 * while the process runs.
 */
#include "halyard/src/module/method_table.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "halyard/src/lib/blocking_list_methods.h"
#include "halyard/src/lib/data_file.h"
#include "halyard/src/lib/group_methods.h"
#include "halyard/src/lib/hash_methods.h"
#include "halyard/src/lib/key_methods.h"
#include "halyard/src/lib/lifecycle_methods.h"
#include "halyard/src/lib/list_methods.h"
#include "halyard/src/lib/method_entry.h"
#include "halyard/src/lib/pubsub_methods.h"
#include "halyard/src/lib/script_methods.h"
#include "halyard/src/lib/set_methods.h"
#include "halyard/src/lib/sorted_set_methods.h"
#include "halyard/src/lib/stream_methods.h"
#include "halyard/src/pipeline/execute_pipeline.h"

namespace halyard::module {

namespace {

// One method before it becomes a PyMethodDef. Rows exist only while the table is built: rows()
// returns them in a temporary vector that is gone when the loop over it ends, so no finished table
// entry may point into a Row.
struct Row {
  // A view, which need not end in a null byte. The table copies it into a std::string before
  // taking c_str(), so a name cut out of a longer text would work here too.
  std::string_view name;
  // Empty for a method without arguments, which makes docstring() leave out the comma after $self.
  // Otherwise it must be written as Python would write the parameters, since it goes into the
  // signature unchanged.
  std::string_view parameters;  // the text signature's parameters after $self
  // Tells CPython which argument list to call the entry with, so it has to agree with the
  // function's real type. The two are set together in keyword and no_argument; changing one alone
  // would make the interpreter call the function with the wrong arguments.
  int flags;
  PyCFunction entry;
  // Owned, unlike the two views above, because data_command composes its text at run time and no
  // literal exists that a view could refer to.
  std::string doc_body;
};

// A method with keywords under its signature's name.
template <class Method>
Row keyword(std::string doc_body) {
  // METH_FASTCALL with METH_KEYWORDS makes CPython pass four arguments: self, an array of argument
  // values, the positional count and a tuple of keyword names. PyCFunction is the type of a
  // two-argument function, so the entry has to be cast to fit the field, and CPython casts it back
  // according to the flags. The step through void (*)() is the usual way to tell compilers that
  // the change of function type is intended. Name and parameters both come from
  // Method::kSignature, so the documented signature cannot differ from that constant.
  return Row{
      Method::kSignature.method, Method::kSignature.text, METH_FASTCALL | METH_KEYWORDS,
      reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(lib::keyword_entry<Method>)),
      std::move(doc_body)};
}

// A data command: its docstring names the command it mirrors and what the await gives.
template <class Method>
Row data_command(std::string_view command, std::string_view result) {
  // For a Method whose kSignature.method is "get", called with "GET", the body becomes "GET
  // command matching redis.asyncio.Redis.get() signature.", a blank line, then the result
  // sentence. The command is documentation only and need not be unique: XPENDING, SUBSCRIBE and
  // UNSUBSCRIBE each label two rows, while the Python name comes from the Method. A method that
  // mirrors no command uses keyword directly and supplies its whole text.
  std::string body(command);
  body += " command matching redis.asyncio.Redis.";
  body += Method::kSignature.method;
  body += "() signature.\n\n";
  body += result;
  return keyword<Method>(std::move(body));
}

// Shared by the rows _aclose and _close, which are two names for one entry, lib::CloseMethod. A
// change to this text therefore shows up in the help of both names and has to be true of both.
constexpr char kCloseDoc[] =
    "Shuts the store down: blocked calls finish without a result and pub/sub listeners stop.\n"
    "Does not wait for them. Synchronous methods keep working. Awaits None.";

// A method without arguments, under `name`.
template <class Method>
Row no_argument(std::string_view name, std::string_view doc_body) {
  // With METH_NOARGS the interpreter itself rejects any argument, and it calls the entry as (self,
  // null). That is PyCFunction's own type, so no cast is needed here. The name is a parameter
  // because one Method can stand under several names, as CloseMethod does. The body is taken as it
  // is, which is why the pubsub_numpat row spells out the command sentence that data_command would
  // otherwise have composed.
  return Row{name, "", METH_NOARGS, lib::no_argument_entry<Method>, std::string(doc_body)};
}

// The rows in the class's fixed order.
std::vector<Row> rows() {
  // A new method needs a row here and the header of its family among the includes. Choose
  // data_command when it takes arguments and mirrors a command, keyword when it takes arguments
  // but needs its own text, and no_argument otherwise. The braces copy each Row into the vector,
  // strings included, which is acceptable because this runs once.
  return {
      keyword<lib::SaveMethod>(
          "Writes the store to path, else to the persistence path, else to \"halyard.dat\",\n"
          "through a temporary file and a rename. Awaits True; a failed save raises OSError."),
      no_argument<lib::SaveSyncMethod>(
          "_save_sync", "Saves as save() without a path does and returns True itself."),
      data_command<lib::SetMethod>("SET",
                                   "Awaits True when the value was stored, None when the nx or xx "
                                   "condition refused it."),
      data_command<lib::GetMethod>("GET",
                                   "Awaits the value as bytes, or None when the key is missing."),
      data_command<lib::DeleteMethod>("DEL", "Awaits the number of keys removed."),
      data_command<lib::ExistsMethod>(
          "EXISTS",
          "Awaits how many of the keys exist, a key named twice counting "
          "twice."),
      data_command<lib::HsetMethod>("HSET", "Awaits the number of fields that were new."),
      data_command<lib::HgetMethod>(
          "HGET",
          "Awaits the field's value as bytes, or None when the key or the "
          "field is missing."),
      data_command<lib::HdelMethod>("HDEL", "Awaits the number of fields removed."),
      data_command<lib::HvalsMethod>("HVALS", "Awaits the list of the hash's values as bytes."),
      data_command<lib::HgetallMethod>("HGETALL", "Awaits a dict of the hash's fields and values."),
      data_command<lib::HexistsMethod>("HEXISTS", "Awaits whether the field exists."),
      data_command<lib::HincrbyMethod>("HINCRBY", "Awaits the field's new value as an int."),
      data_command<lib::SaddMethod>("SADD", "Awaits the number of members that were new."),
      data_command<lib::SmembersMethod>("SMEMBERS", "Awaits the set of members as bytes."),
      data_command<lib::SismemberMethod>("SISMEMBER", "Awaits whether the value is a member."),
      data_command<lib::SremMethod>("SREM", "Awaits the number of members removed."),
      data_command<lib::ZaddMethod>("ZADD",
                                    "Awaits the number of members added, or of members added or "
                                    "changed when ch is True."),
      data_command<lib::ZremMethod>("ZREM", "Awaits the number of members removed."),
      data_command<lib::ZrangeMethod>(
          "ZRANGE",
          "Awaits the members of the rank range in score order as bytes, "
          "or (bytes, float) tuples with withscores."),
      data_command<lib::ZrangebyscoreMethod>("ZRANGEBYSCORE",
                                             "Awaits the members scored from min to max inclusive, "
                                             "in score order, as bytes or (bytes, float) tuples "
                                             "with withscores."),
      data_command<lib::ZrangestoreMethod>("ZRANGESTORE",
                                           "Stores the members of name scored from start to end "
                                           "inclusive under dest, replacing it. Awaits their "
                                           "number."),
      data_command<lib::ZremrangebyscoreMethod>(
          "ZREMRANGEBYSCORE",
          "Awaits the number of members scored from min to max "
          "inclusive, which are removed."),
      data_command<lib::ZcardMethod>("ZCARD", "Awaits the number of members."),
      data_command<lib::ZscoreMethod>(
          "ZSCORE",
          "Awaits the member's score as a float, or None when the key or "
          "the member is missing."),
      data_command<lib::ZcountMethod>("ZCOUNT",
                                      "Awaits the number of members scored from min to max "
                                      "inclusive."),
      data_command<lib::ExpireMethod>("EXPIRE",
                                      "Awaits True when the key exists and got the time to live."),
      data_command<lib::XaddMethod>("XADD",
                                    "Awaits the new entry's id as bytes \"ms-seq\". With maxlen or "
                                    "minid the stream is then trimmed as xtrim would."),
      data_command<lib::XreadMethod>("XREAD",
                                     "Awaits a list of [name, entries] per stream that had entries "
                                     "after its id, or None when none had."),
      data_command<lib::XlenMethod>("XLEN", "Awaits the number of entries."),
      data_command<lib::XtrimMethod>("XTRIM",
                                     "Awaits the number of entries removed; trimming is always "
                                     "exact."),
      data_command<lib::XdelMethod>("XDEL", "Awaits the number of entries removed."),
      data_command<lib::XrangeMethod>("XRANGE",
                                      "Awaits the entries between min and max as (id, fields) "
                                      "tuples."),
      data_command<lib::XgroupCreateMethod>("XGROUP CREATE", "Awaits True."),
      data_command<lib::XgroupDestroyMethod>("XGROUP DESTROY",
                                             "Awaits 1 when the group was removed, else 0."),
      data_command<lib::XreadgroupMethod>("XREADGROUP",
                                          "Awaits a list of [name, entries] per stream that "
                                          "delivered entries; [] when none did."),
      data_command<lib::XackMethod>("XACK", "Awaits the number of entries acknowledged."),
      data_command<lib::XautoclaimMethod>("XAUTOCLAIM",
                                          "Awaits (next start id, claimed entries, deleted ids)."),
      data_command<lib::XclaimMethod>("XCLAIM",
                                      "Awaits the claimed entries as (id, fields) tuples, or their "
                                      "ids with justid."),
      data_command<lib::XinfoStreamMethod>("XINFO STREAM", "Awaits a dict describing the stream."),
      data_command<lib::XinfoGroupsMethod>("XINFO GROUPS", "Awaits one dict per consumer group."),
      data_command<lib::XinfoConsumersMethod>("XINFO CONSUMERS",
                                              "Awaits one dict per consumer of the group."),
      data_command<lib::XpendingRangeMethod>("XPENDING",
                                             "Awaits one dict per pending entry in the range, by "
                                             "id."),
      data_command<lib::EvalMethod>(
          "EVAL",
          "Awaits the script's reply: bytes, int, list, or None; an error "
          "reply raises ResponseError."),
      data_command<lib::EvalshaMethod>("EVALSHA",
                                       "Awaits the cached script's reply, as eval; an unknown name "
                                       "raises NoScriptError."),
      data_command<lib::ScriptLoadMethod>("SCRIPT LOAD",
                                          "Awaits the script's name: 40 lower-case hexadecimal "
                                          "digits of its SHA-1."),
      data_command<lib::ScriptExistsMethod>(
          "SCRIPT EXISTS",
          "Awaits one bool per name, in order: whether the script "
          "cache holds it."),
      data_command<lib::PublishMethod>(
          "PUBLISH",
          "Awaits the number of channel and pattern subscriptions that "
          "match the channel."),
      no_argument<lib::CloseMethod>("_aclose", kCloseDoc),
      no_argument<lib::CloseMethod>("_close", kCloseDoc),
      no_argument<lib::NewSubscriberMethod>("_new_subscriber",
                                            "Gives a new subscriber id as a plain int; registers "
                                            "nothing."),
      keyword<lib::StreamLastIdMethod>("Gives the stream's last id as bytes, or None when the key "
                                       "holds no stream. Not awaitable."),
      data_command<lib::SubscribeListenerMethod>(
          "SUBSCRIBE",
          "Starts the subscriber's listener, which puts every "
          "published message on the queue as a dict. Awaits "
          "the subscriber id."),
      data_command<lib::StopSubscriberListenerMethod>(
          "UNSUBSCRIBE",
          "Stops the subscriber's listener and removes its "
          "subscriptions. Awaits None once the listener "
          "has ended."),
      data_command<lib::SubscribeChannelsMethod>(
          "SUBSCRIBE",
          "Awaits (channel, subscription count) per channel, "
          "in order."),
      data_command<lib::UnsubscribeChannelsMethod>("UNSUBSCRIBE",
                                                   "Awaits (channel, remaining count) per channel "
                                                   "removed; an empty list removes them all."),
      data_command<lib::PsubscribePatternsMethod>(
          "PSUBSCRIBE",
          "Awaits (pattern, subscription count) per pattern, "
          "in order."),
      data_command<lib::PunsubscribePatternsMethod>("PUNSUBSCRIBE",
                                                    "Awaits (pattern, remaining count) per pattern "
                                                    "removed; an empty list removes them all."),
      data_command<lib::PubsubChannelsMethod>("PUBSUB CHANNELS",
                                              "Awaits the subscribed channels that match the "
                                              "pattern, sorted, as bytes."),
      data_command<lib::PubsubNumsubMethod>("PUBSUB NUMSUB",
                                            "Awaits (channel, number of its subscribers) per "
                                            "channel, in order."),
      no_argument<lib::PubsubNumpatMethod>(
          "pubsub_numpat",
          "PUBSUB NUMPAT command matching "
          "redis.asyncio.Redis.pubsub_numpat() signature.\n\nAwaits "
          "the number of pattern subscriptions."),
      data_command<lib::KeysMethod>("KEYS", "Awaits the list of keys that match the glob pattern."),
      data_command<lib::TtlMethod>("TTL",
                                   "Awaits the whole seconds left, -1 without a time to live, -2 "
                                   "for a missing key."),
      data_command<lib::MgetMethod>(
          "MGET",
          "Awaits one entry per key, in order: bytes, or None when the key "
          "holds no string."),
      data_command<lib::XpendingMethod>("XPENDING",
                                        "Awaits a dict of the group's pending count, smallest and "
                                        "largest pending id and per-consumer counts."),
      data_command<lib::LpushMethod>("LPUSH", "Awaits the list's new length."),
      data_command<lib::RpushMethod>("RPUSH", "Awaits the list's new length."),
      data_command<lib::LpopMethod>("LPOP",
                                    "Awaits the head element as bytes (None for a missing key), or "
                                    "with a count a list of up to that many elements."),
      data_command<lib::RpopMethod>("RPOP",
                                    "Awaits the tail element as bytes (None for a missing key), or "
                                    "with a count a list of up to that many elements, tail first."),
      data_command<lib::LrangeMethod>("LRANGE",
                                      "Awaits the elements from start to end, both included, as a "
                                      "list of bytes."),
      data_command<lib::LlenMethod>("LLEN", "Awaits the list's length, 0 for a missing key."),
      data_command<lib::LindexMethod>("LINDEX",
                                      "Awaits the element at the index as bytes, or None outside "
                                      "the list."),
      data_command<lib::LinsertMethod>(
          "LINSERT",
          "Awaits the new length, -1 when the pivot is not found, 0 for "
          "a missing key."),
      data_command<lib::LremMethod>("LREM", "Awaits the number of elements removed."),
      data_command<lib::LsetMethod>("LSET", "Awaits True."),
      data_command<lib::LtrimMethod>("LTRIM", "Awaits True."),
      data_command<lib::LmoveMethod>("LMOVE", "Awaits the moved element as bytes, or None."),
      data_command<lib::RpoplpushMethod>("RPOPLPUSH",
                                         "Awaits the moved element as bytes, or None."),
      data_command<lib::BlpopMethod>(
          "BLPOP",
          "Awaits (key, element) from the head of the first key that holds "
          "an element, waiting for one; None at the timeout or shutdown."),
      data_command<lib::BrpopMethod>(
          "BRPOP",
          "Awaits (key, element) from the tail of the first key that holds "
          "an element, waiting for one; None at the timeout or shutdown."),
      data_command<lib::BlmoveMethod>(
          "BLMOVE",
          "Awaits the moved element as bytes, waiting for one; None at the "
          "timeout or shutdown."),
      keyword<pipeline::ExecutePipelineMethod>(
          "Runs a batch of (name, args, kwargs) commands in order. Awaits a list with one result "
          "per command; a failed command's place holds its exception object, not raised."),
  };
}

// "get($self, name)\n--\n\n" and the body.
std::string docstring(const Row& row) {
  // CPython recognises a signature in a docstring only if the text starts with the method's own
  // name followed at once by an opening parenthesis. That is why the name comes first, with
  // nothing before it.
  std::string doc(row.name);
  // The dollar sign marks the parameter that is already bound when the method is looked up on an
  // instance, so inspect.signature leaves it out there.
  doc += "($self";
  // A row named "_close" with no parameters gives "_close($self)", while "get" with the parameters
  // "name" gives "get($self, name)". Without this test the first would read "_close($self, )".
  if (!row.parameters.empty()) {
    doc += ", ";
    doc += row.parameters;
  }
  // The exact end mark that CPython searches for. What stands before it becomes __text_signature__
  // and what follows becomes __doc__. If a character of it changed, the signature would no longer
  // be found and the raw first line would appear in the help text.
  doc += ")\n--\n\n";
  doc += row.doc_body;
  return doc;
}

}  // namespace

PyMethodDef* halyard_method_table() {
  // The static initializer runs on the first call only; C++ makes a second thread arriving
  // meanwhile wait for it. The vector is allocated with new and not deleted, because CPython keeps
  // pointers to the PyMethodDef entries in the method objects it creates from them.
  static std::vector<PyMethodDef>* table = [] {
    // A deque, because emplace_back leaves references to its existing elements valid. In a vector,
    // growth would move the strings, and a short string keeps its characters inside the object
    // itself, so c_str() pointers already stored in the table would dangle.
    static std::deque<std::string> texts;  // names and docstrings, kept for the process
    auto* made = new std::vector<PyMethodDef>();
    for (const Row& row : rows()) {
      // The copy provides the terminating null byte that ml_name needs and that a string_view does
      // not promise.
      const std::string& name = texts.emplace_back(row.name);
      const std::string& doc = texts.emplace_back(docstring(row));
      // Stores bare pointers into texts, so the strings there must not be changed after this. The
      // vector may move its entries as it grows, which does no harm: its address is first given
      // out when it is complete.
      made->push_back(PyMethodDef{name.c_str(), row.entry, row.flags, doc.c_str()});
    }
    // CPython reads the table up to the entry whose name is null, since no length is passed along
    // with it. This has to stay the last push_back; a row added after it would be ignored.
    made->push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    return made;
  }();
  // Stays the same address on later calls, because nothing is added to the vector once the
  // initializer has returned.
  return table->data();
}

}  // namespace halyard::module
