// Script replies as Python values: Bulk and Status as bytes, Integer as int, Array as list,
// Nil as None. An Error reply, at any depth, is no value: the conversion fails with the
// reply's text as ResponseError, and nothing of a partly built list survives.
//
// Threading: needs the interpreter lock.
#pragma once

#include "halyard/src/scripting/script_reply.h"
#include "platform/python/error.h"
#include "platform/python/ref.h"

namespace halyard::lib {

platform::python::Result<platform::python::Ref> script_reply_to_py(
    const scripting::ScriptReply& reply);

}  // namespace halyard::lib
