/*
 * Checks the low-level interpreter helpers: releasing references with and without the lock, taking
 * the lock on another thread, moving errors between C++ and Python, and adding names to a module.
 * The main thread holds the lock on entry to each test, so the threaded tests depend on who holds
 * it at each step.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/python/interpreter_lock.h"
#include "platform/python/testing.h"
#include "platform/python/types.h"

namespace platform::python {
namespace {

using testing::eval;

TEST(ReleaseAnywhereTest, QueuesOnAThreadWithoutTheLockAndReleasesAtTheNextEntry) {
  Ref object = eval("object()");
  const Py_ssize_t before = Py_REFCNT(object.get());
  Py_INCREF(object.get());
  // The main thread keeps the lock while it joins, so the release must not wait for it. The extra
  // reference therefore stays counted until the next lock scope opens.
  std::thread([&] { AnyThreadRef::steal(object.get()); }).join();
  EXPECT_EQ(Py_REFCNT(object.get()), before + 1);
  { HeldLockScope entry; }
  EXPECT_EQ(Py_REFCNT(object.get()), before);
}

TEST(ReleaseAnywhereTest, ReleasesAtOnceUnderTheLock) {
  Ref object = eval("object()");
  const Py_ssize_t before = Py_REFCNT(object.get());
  Py_INCREF(object.get());
  release_anywhere(object.get());
  EXPECT_EQ(Py_REFCNT(object.get()), before);
}

TEST(AttachedScopeTest, AnotherThreadTakesAndGivesBackTheLock) {
  bool attached = false;
  // The flags start opposite to what is expected, so a thread body that did not run would fail the
  // checks.
  bool held_inside = false;
  bool held_after = true;
  // Gives up the lock first; otherwise the thread would wait for it while this one waits in join.
  PyThreadState* saved = PyEval_SaveThread();
  std::thread([&] {
    {
      AttachedScope scope;
      attached = scope.attached();
      held_inside = holds_interpreter_lock();
    }
    held_after = holds_interpreter_lock();
  }).join();
  PyEval_RestoreThread(saved);
  EXPECT_TRUE(attached);
  EXPECT_TRUE(held_inside);
  EXPECT_FALSE(held_after);
}

TEST(PyErrorTest, FetchWithNothingPendingIsASystemError) {
  PyError error = PyError::fetch();
  EXPECT_TRUE(error.matches(PyExc_SystemError));
  EXPECT_EQ(error.message(), "attempted to fetch exception but none was set");
}

TEST(PyErrorTest, LazyErrorRaisesItsClassAndText) {
  PyError::lazy(PyExc_ValueError, "bad value").raise();
  PyError fetched = PyError::fetch();
  EXPECT_TRUE(fetched.matches(PyExc_ValueError));
  EXPECT_EQ(fetched.message(), "bad value");
  // fetch took the exception and left nothing pending.
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

// Deriving from BaseException keeps a fault out of reach of Python's `except Exception`.
PyObject* exception_base = PyExc_BaseException;
ProcessException fault_class("probe.InternalFault", &exception_base);

TEST(ContainFaultsTest, TurnsAFaultIntoABaseExceptionThatExceptionDoesNotCatch) {
  PyObject* result = contain_faults(fault_class, static_cast<PyObject*>(nullptr),
                                    []() -> PyObject* { throw InternalFault("broken rule"); });
  EXPECT_EQ(result, nullptr);
  PyError error = PyError::fetch();
  EXPECT_TRUE(error.matches(fault_class.get()));
  EXPECT_FALSE(error.matches(PyExc_Exception));
  EXPECT_TRUE(error.matches(PyExc_BaseException));
  EXPECT_EQ(error.message(), "broken rule");

  // A thrown int carries no text, so the fallback message is used.
  contain_faults(fault_class, -1, []() -> int { throw 7; });
  EXPECT_EQ(PyError::fetch().message(), "internal fault without a message");
}

TEST(AddToModuleTest, AppendsToAllInOrderAndSetsTheAttribute) {
  Ref module = Ref::steal(PyModule_New("probe"));
  Ref one = eval("1");
  Ref two = eval("2");
  // The new module has no __all__ yet, so the first call has to create the list.
  ASSERT_TRUE(add_to_module(module.get(), "First", one.get()).has_value());
  ASSERT_TRUE(add_to_module(module.get(), "Second", two.get()).has_value());
  Ref all = Ref::steal(PyObject_GetAttrString(module.get(), "__all__"));
  Ref expected = eval("['First', 'Second']");
  EXPECT_EQ(PyObject_RichCompareBool(all.get(), expected.get(), Py_EQ), 1);
  Ref second = Ref::steal(PyObject_GetAttrString(module.get(), "Second"));
  EXPECT_EQ(second.get(), two.get());
}

}  // namespace
}  // namespace platform::python
