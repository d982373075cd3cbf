/*
 * Turns a script's reply tree into Python objects by recursion: an array fills its list slot by
 * slot through the same function, and the first element that fails ends the whole conversion.
 */
#include "halyard/src/lib/script_reply_objects.h"

#include "halyard/src/lib/error_mapping.h"
#include "halyard/src/lib/result_objects.h"

namespace halyard::lib {

namespace py = platform::python;
using scripting::ScriptReply;

Result<Ref> script_reply_to_py(const ScriptReply& reply) {
  switch (reply.kind()) {
    case ScriptReply::Kind::Bulk:
      return bytes_object(reply.bulk_bytes().view());
    case ScriptReply::Kind::Integer:
      return int_object(reply.integer_value());
    case ScriptReply::Kind::Array: {
      const auto& items = reply.items();
      Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
      if (!list) return py::fail_fetched();
      for (std::size_t i = 0; i < items.size(); ++i) {
        Result<Ref> item = script_reply_to_py(items[i]);
        if (!item) return item;
        // PyList_SetItem takes over the reference, hence release(). A return from the loop before
        // this leaves the later slots null, which the list's deallocation accepts.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item->release());
      }
      return list;
    }
    case ScriptReply::Kind::Nil:
      return none_object();
    case ScriptReply::Kind::Error:
      return py::fail(response_error(reply.text()));
    case ScriptReply::Kind::Status:
      return bytes_object(reply.text());
  }
  return none_object();
}

}  // namespace halyard::lib
