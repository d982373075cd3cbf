// The method table of the Halyard class, in its fixed order: the methods of every family that
// halyard/src/lib gives, and the batch executor of halyard/src/pipeline.
//
// Threading: built once, under the interpreter lock, when the module is first executed.
#pragma once

#include <Python.h>

namespace halyard::module {

// The table with its closing sentinel; it lives for the process.
PyMethodDef* halyard_method_table();

}  // namespace halyard::module
