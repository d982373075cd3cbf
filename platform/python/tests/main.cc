// Runs the tests inside an embedded interpreter whose lock the main thread holds throughout.
#include <Python.h>
#include <gtest/gtest.h>

#include "platform/python/interpreter_lock.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  Py_InitializeEx(0);
  int status = 0;
  {
    platform::python::HeldLockScope held;
    status = RUN_ALL_TESTS();
  }
  Py_FinalizeEx();
  return status;
}
