/*
 * Runs C++ tasks as asyncio futures through spawn_for_future and checks how each one ends: with a
 * value, an error, a cancellation, or dropped unread. SetUpTestSuite puts start() and a few Python
 * coroutines into the shared namespace. The tests run those coroutines with asyncio.run, and
 * start() picks the C++ task by name. The tasks report back through process-wide atomics and a
 * weak pointer, so a test that reads a counter or flag resets it first. Some effects arrive after
 * asyncio.run has returned, which is why several tests poll with a deadline.
 */
#include "platform/python/asyncio_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/python/testing.h"
#include "platform/runtime/scheduler.h"

namespace platform::python {
namespace {

using testing::eval;
using testing::exec;

std::atomic<bool> sleeper_stopped{false};
// Counts the takes_one bodies that began, while given_back counts the Taken callbacks that ran.
// Tests compare the two, since a task cancelled before it starts changes neither.
std::atomic<int> took{0};
std::atomic<int> given_back{0};

runtime::Task<FutureOutcome> gives_number(long number) {
  // The Python object is made inside the returned callable, so the task body itself makes no
  // Python call.
  co_return [number]() -> Result<Ref> { return Ref::steal(PyLong_FromLong(number)); };
}

runtime::Task<FutureOutcome> gives_error() {
  co_return []() -> Result<Ref> { return fail(PyError::lazy(PyExc_KeyError, "missing")); };
}

runtime::Task<FutureOutcome> gives_tuple() {
  co_return []() -> Result<Ref> { return Ref::steal(Py_BuildValue("(ii)", 1, 2)); };
}

runtime::Task<FutureOutcome> gives_a_throwing_outcome() {
  // The throw comes from the outcome callable, after the task has finished normally, so it
  // surfaces where the outcome is evaluated and not in the coroutine.
  co_return []() -> Result<Ref> { throw std::runtime_error("outcome broke"); };
}

runtime::Task<FutureOutcome> sleeps_for_an_hour() {
  try {
    co_await runtime::sleep_for(std::chrono::hours(1));
  } catch (...) {
    // Reached only when the sleep ends with an exception. The rethrow lets the task still end as
    // aborted and not with an outcome.
    sleeper_stopped = true;
    throw;
  }
  co_return []() -> Result<Ref> { return Ref::borrow(Py_None); };
}

// Holds `held` in its frame until it ends, whether or not it ever ran.
runtime::Task<FutureOutcome> holds_for_an_hour(std::shared_ptr<int> held) {
  co_await runtime::sleep_for(std::chrono::hours(1));
  co_return [held]() -> Result<Ref> { return Ref::borrow(Py_None); };
}

// Expires when the last owner of the int is gone, which tells a test that the coroutine frame was
// destroyed without touching the frame.
std::weak_ptr<int> wait_frame;

runtime::Task<ReturnableOutcome> takes_one() {
  ++took;
  co_return ReturnableOutcome{[]() -> Result<Ref> { return Ref::steal(PyLong_FromLong(1)); },
                              Taken([] { ++given_back; })};
}

Result<Ref> start_wait() {
  auto held = std::make_shared<int>(0);
  wait_frame = held;
  // The only strong reference moves into the coroutine. A copy kept here would not outlive this
  // call, but one kept anywhere longer would stop wait_frame from expiring with the task.
  return spawn_for_future(holds_for_an_hour(std::move(held)), DroppedFuture::kTaskEnds);
}

// start(kind) from Python: the future of one of the tasks above.
PyObject* start(PyObject*, PyObject* kind) {
  // A kind that matches none of the names below falls through to the hour-long sleep, which is how
  // 'sleep' is reached.
  const std::string name(utf8_view(kind).value_or(""));
  Result<Ref> future = name == "number"   ? spawn_for_future(gives_number(7))
                       : name == "error"  ? spawn_for_future(gives_error())
                       : name == "tuple"  ? spawn_for_future(gives_tuple())
                       : name == "take"   ? spawn_for_future(takes_one())
                       : name == "throws" ? spawn_for_future(gives_a_throwing_outcome())
                       : name == "wait"   ? start_wait()
                                          : spawn_for_future(sleeps_for_an_hour());
  // A null return must come with a Python exception set, so the error is raised before returning.
  if (!future) {
    std::move(future.error()).raise();
    return nullptr;
  }
  // The caller receives the reference, as the C API expects of a function's return value.
  return future->release();
}

// The function object keeps a pointer to this definition, so it must have static lifetime.
PyMethodDef kStart{"start", start, METH_O, nullptr};

class AsyncioBridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Ref function = Ref::steal(PyCFunction_New(&kStart, nullptr));
    Ref globals = eval("globals()");
    PyDict_SetItemString(globals.get(), "start", function.get());
    // outcome() turns both results and exceptions into a tuple, so one equality check covers
    // either. cancelled() sleeps before cancelling to let the task reach its sleep, while
    // take(True) cancels at once and may beat the task's start. interrupted() yields with sleep(0)
    // until the future is done, then cancels the awaiting task in the gap before it resumes; a
    // longer sleep there would let the task read the result first.
    exec(
        "import asyncio\n"
        "async def outcome(kind):\n"
        "    try:\n"
        "        return ('result', await asyncio.wait_for(start(kind), 5))\n"
        "    except Exception as error:\n"
        "        return (type(error).__name__, str(error))\n"
        "async def cancelled():\n"
        "    future = start('sleep')\n"
        "    await asyncio.sleep(0.05)\n"
        "    future.cancel()\n"
        "    await asyncio.sleep(0.05)\n"
        "    return future.cancelled()\n"
        "async def take(cancel):\n"
        "    future = start('take')\n"
        "    if not cancel:\n"
        "        return await asyncio.wait_for(future, 60)\n"
        "    future.cancel()\n"
        "    await asyncio.sleep(0.05)\n"
        "    return future.cancelled()\n"
        "async def interrupted():\n"
        "    started = []\n"
        "    async def awaiting():\n"
        "        started.append(start('take'))\n"  // awaited before its completion can run
        "        return await started[0]\n"
        "    task = asyncio.ensure_future(awaiting())\n"
        "    while not started or not started[0].done():\n"
        "        await asyncio.sleep(0)\n"
        "    future = started[0]\n"
        "    task.cancel()\n"  // the task's wake-up is due but has not run
        "    try:\n"
        "        await task\n"
        "    except asyncio.CancelledError:\n"
        "        pass\n"
        "    try:\n"
        "        return future.result()\n"
        "    except asyncio.CancelledError:\n"
        "        return 'given back'\n");
  }
};

TEST_F(AsyncioBridgeTest, CompletesTheFutureWithTheOutcome) {
  EXPECT_TRUE(
      testing::equal(eval("asyncio.run(outcome('number'))").get(), eval("('result', 7)").get()));
  EXPECT_TRUE(
      testing::equal(eval("asyncio.run(outcome('tuple'))").get(), eval("('result', (1, 2))").get()))
      << "a tuple result is set as one value";
  // str() of a KeyError with one argument is the repr of that argument, hence the inner quotes.
  EXPECT_TRUE(testing::equal(eval("asyncio.run(outcome('error'))").get(),
                             eval("('KeyError', \"'missing'\")").get()));
}

TEST_F(AsyncioBridgeTest, AnOutcomeThatThrowsFailsTheFutureAndLeavesTheExitGateFree) {
  EXPECT_TRUE(testing::equal(eval("asyncio.run(outcome('throws'))").get(),
                             eval("('RuntimeError', 'outcome broke')").get()));
  // The exit callbacks close the gate and wait for every task still inside it; a pass left
  // held by the throw would keep them waiting, which the watchdog turns into exit status 2.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the statement in a freshly started process, so the exit callbacks do
  // not disturb the interpreter the other tests use.
  EXPECT_EXIT(
      {
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(20));
          std::_Exit(2);
        }).detach();
        exec("asyncio.run(outcome('throws'))\nimport atexit\natexit._run_exitfuncs()\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AsyncioBridgeTest, CancellingTheFutureAbortsTheTask) {
  sleeper_stopped = false;
  EXPECT_EQ(eval("asyncio.run(cancelled())").get(), Py_True);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The abort may land after asyncio.run has returned. This thread keeps the interpreter lock
  // while it polls, so the task has to unwind without it.
  while (!sleeper_stopped && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(sleeper_stopped);
}

// Whether the task of the last start('wait') ends; the bound of a minute only catches one that
// never does.
bool wait_ends() {
  bool ended = false;
  // Gives the lock up while polling, so a thread that needs it to end the task can proceed. The
  // macro opens a block, so `ended` is declared before it.
  Py_BEGIN_ALLOW_THREADS;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!wait_frame.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended = wait_frame.expired();
  Py_END_ALLOW_THREADS;
  return ended;
}

TEST_F(AsyncioBridgeTest, DroppingTheFutureOfAWaitUnreadAbortsTheTask) {
  exec(
      "async def drop_wait():\n"
      "    start('wait')\n"
      "    await asyncio.sleep(0.01)\n"
      "asyncio.run(drop_wait())\n");
  EXPECT_TRUE(wait_ends());
}

TEST_F(AsyncioBridgeTest, WhatATaskTookIsGivenBackOnlyWhenTheOutcomeDoesNotArrive) {
  took = 0;
  given_back = 0;
  EXPECT_TRUE(testing::equal(eval("asyncio.run(take(False))").get(), eval("1").get()));
  EXPECT_EQ(given_back, 0) << "a delivered result keeps what was taken";
  // Only took needs resetting: given_back was just checked to be 0. Both now count the cancelled
  // run alone.
  took = 0;
  EXPECT_EQ(eval("asyncio.run(take(True))").get(), Py_True);
  // Without the interpreter lock: the give-back may run where the outcome is handed over.
  Py_BEGIN_ALLOW_THREADS;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // If the task began, took is 1 and this waits for one give-back; if it never began, 0 < 0 ends
  // the loop at once.
  while (given_back < took && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Leaves time for a second give-back to show, which the equality below would catch.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Py_END_ALLOW_THREADS;
  // A task whose future was cancelled before it began takes nothing.
  EXPECT_EQ(given_back, took) << "a cancelled future gives back what was taken, once";
}

TEST_F(AsyncioBridgeTest, AnAwaitInterruptedAfterTheResultWasSetGivesBack) {
  given_back = 0;
  EXPECT_TRUE(testing::equal(eval("asyncio.run(interrupted())").get(), eval("'given back'").get()));
  // The future was done but its value never reached the awaiting task, so the single take is
  // returned exactly once.
  EXPECT_EQ(given_back, 1);
}

TEST_F(AsyncioBridgeTest, WithoutARunningLoopTheCallRaises) {
  Ref kind = Ref::steal(PyUnicode_FromString("number"));
  // Called straight from C++, outside asyncio.run, so no loop is running. The fetch below also
  // clears the pending exception for later tests.
  PyObject* future = start(nullptr, kind.get());
  EXPECT_EQ(future, nullptr);
  EXPECT_EQ(testing::describe(PyError::fetch()), "RuntimeError: no running event loop");
}

}  // namespace
}  // namespace platform::python
