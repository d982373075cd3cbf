// Results of store operations as new Python objects, and the ResolvedFuture that carries them
// back to the awaiting caller. Every helper runs after the store's locks are released.
//
// Threading: needs the interpreter lock.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/resolved_future.h"
#include "halyard/src/store/bytes.h"
#include "halyard/src/store/hash.h"
#include "halyard/src/store/store_error.h"
#include "platform/python/error.h"

namespace halyard::lib {

using platform::python::Ref;
using platform::python::Result;

// A new reference from a call that made an object, or the pending exception when it made none.
Result<Ref> checked(PyObject* made);
Result<Ref> bytes_object(std::string_view bytes);
Result<Ref> optional_bytes_object(const std::optional<store::Bytes>& bytes);
Result<Ref> bytes_list(const std::vector<store::Bytes>& items);
Result<Ref> optional_bytes_list(const std::vector<std::optional<store::Bytes>>& items);
Result<Ref> bytes_set(const std::vector<store::Bytes>& members);
Result<Ref> bytes_dict(const store::HashFields& pairs);
Result<Ref> int_object(std::int64_t value);
Result<Ref> count_object(std::uint64_t value);
Result<Ref> bool_object(bool value);
Result<Ref> none_object();

// The value in a ResolvedFuture, or the failure to make either.
Result<Ref> resolved(Result<Ref> value);

// A store result converted by `convert` (called without an argument for a void result); a
// StoreError becomes the exception of to_response_error.
template <class T, class Convert>
Result<Ref> converted_reply(store::StoreResult<T> reply, Convert convert) {
  if (!reply) return platform::python::fail(to_response_error(reply.error()));
  if constexpr (std::is_void_v<T>) {
    return convert();
  } else {
    return convert(*reply);
  }
}

// As converted_reply, with " in " and the command's name behind a NoGroup text.
template <class T, class Convert>
Result<Ref> stream_command_reply(store::StoreResult<T> reply, std::string_view command,
                                 Convert convert) {
  if (!reply) return platform::python::fail(stream_command_error(reply.error(), command));
  if constexpr (std::is_void_v<T>) {
    return convert();
  } else {
    return convert(*reply);
  }
}

// converted_reply in a ResolvedFuture.
template <class T, class Convert>
Result<Ref> resolved_reply(store::StoreResult<T> reply, Convert convert) {
  return resolved(converted_reply(std::move(reply), convert));
}

}  // namespace halyard::lib
