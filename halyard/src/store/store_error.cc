/*
 * Builds the reply texts of store errors: a fixed string for most kinds, while NoGroup inserts its
 * two names and Custom returns its stored text unchanged.
 */
#include "halyard/src/store/store_error.h"

#include "halyard/src/store/utf8.h"

namespace halyard::store {

StoreError StoreError::no_group(std::string_view key, std::string_view group) {
  return StoreError(Kind::NoGroup, decode_utf8_lossy(key), decode_utf8_lossy(group));
}

std::string StoreError::message() const {
  switch (kind_) {
    case Kind::WrongType:
      return "WRONGTYPE Operation against a key holding the wrong kind of value";
    case Kind::NoGroup:
      return "NOGROUP No such key '" + first_ + "' or consumer group '" + second_ + "'";
    case Kind::BusyGroup:
      return "BUSYGROUP Consumer Group name already exists";
    case Kind::GroupNeedsKey:
      return "ERR The XGROUP subcommand requires the key to exist";
    case Kind::Custom:
      return first_;
    case Kind::NoSuchKey:
      return "ERR no such key";
  }
  // Reached only if the kind is none of the enumerators, since every case above returns.
  return first_;
}

// The ending supplies its own leading space: "lpush" with the default gives "ERR wrong number of
// arguments for 'lpush' command".
std::string wrong_number_of_arguments(std::string_view name, std::string_view ending) {
  std::string text = "ERR wrong number of arguments for '";
  text += name;
  text += '\'';
  text += ending;
  return text;
}

}  // namespace halyard::store
