// Helpers for tests that run inside an embedded interpreter (the test main starts it and holds
// its lock throughout). Every test shares one namespace for the code it runs.
//
// Threading: the main thread only, which holds the interpreter lock.
#pragma once

#include <Python.h>

#include <string>

#include "platform/python/error.h"
#include "platform/python/ref.h"

namespace platform::python::testing {

// Evaluates an expression in the shared namespace; aborts the run when it fails, since every
// caller passes fixed, valid code.
Ref eval(const char* expression);
// Runs statements (class definitions, imports) in the shared namespace, aborting likewise.
void exec(const char* statements);
// "TypeError: text" for a failure, so tests compare class and text together.
std::string describe(const PyError& error);
// Whether two objects compare equal in Python.
bool equal(PyObject* a, PyObject* b);

}  // namespace platform::python::testing
