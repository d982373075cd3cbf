// Store errors as Python exceptions: the error's text raised as ResponseError of the host's
// redis.exceptions module, or as a plain Exception when that class cannot be had.
//
// Threading: may be called on any thread. A thread that does not hold the interpreter lock
// takes it for the lookup and gives it back before returning; the PyError it gets then holds
// a class reference, so it must be raised or dropped under the lock.
#pragma once

#include <string>
#include <string_view>

#include "halyard/src/store/store_error.h"
#include "platform/python/error.h"
#include "platform/python/ref.h"

namespace halyard::lib {

// The class named `attribute` of the host module, imported anew; null when the import or the
// lookup fails (the failure is cleared) or the attribute is not a class. Needs the lock.
platform::python::Ref host_class(const char* module_name, const char* attribute);
// ResponseError(text), or Exception(text) when redis.exceptions cannot be imported, has no
// ResponseError, holds something that is not a class there, or the interpreter cannot be
// attached. Never fails.
platform::python::PyError response_error(std::string text);
// response_error of the error's text.
platform::python::PyError to_response_error(const store::StoreError& error);
// As to_response_error, with " in " and the command name behind a NoGroup text.
platform::python::PyError stream_command_error(const store::StoreError& error,
                                               std::string_view command);

}  // namespace halyard::lib
