// The method table of the Halyard class, in its fixed order.
//
// Threading: built once, under the interpreter lock, when the type object is first made.
#pragma once

#include <Python.h>

namespace halyard::lib {

// The table with its closing sentinel; it lives for the process.
PyMethodDef* halyard_method_table();

}  // namespace halyard::lib
