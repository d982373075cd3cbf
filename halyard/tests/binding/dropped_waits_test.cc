// Blocking calls whose futures are dropped unread, through the asyncio bridge in an embedded
// interpreter: every wait holds the store, so the store's count of holders shows how many waits
// are left.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "halyard/src/lib/list_waits.h"
#include "halyard/src/lib/stream_waits.h"
#include "platform/python/testing.h"

namespace halyard::lib {
namespace {

namespace py = platform::python;
using namespace std::chrono_literals;
using py::Ref;
using py::Result;
using store::Bytes;

std::shared_ptr<store::Store>& shared_store() {
  static auto* made = new std::shared_ptr<store::Store>(std::make_shared<store::Store>());
  return *made;
}

// start(kind) from Python: the future of a wait without deadline on the list q or the stream s.
PyObject* start(PyObject*, PyObject* kind) {
  const long which = PyLong_AsLong(kind);
  std::shared_ptr<store::Store> store = shared_store();
  Result<Ref> future =
      which == 0   ? py::spawn_for_future(blpop_wait(store, {Bytes("q")}, 0))
      : which == 1 ? py::spawn_for_future(brpop_wait(store, {Bytes("q")}, 0))
      : which == 2
          ? py::spawn_for_future(blmove_wait(store, Bytes("q"), Bytes("moved"),
                                             store::ListEnd::Left, store::ListEnd::Right, 0),
                                 py::DroppedFuture::kTaskEnds)
          : py::spawn_for_future(xread_outcome(xread_wait(store, {Bytes("s")}, {store::StreamId{}},
                                                          std::nullopt, 0)),
                                 py::DroppedFuture::kTaskEnds);
  if (!future) {
    std::move(future.error()).raise();
    return nullptr;
  }
  return future->release();
}

PyMethodDef kStart{"start_wait", start, METH_O, nullptr};

// Waits, without the interpreter lock, until only the test holds the store; the bound of a
// minute only catches waits that never end.
long holders_once_settled() {
  long holders = 0;
  Py_BEGIN_ALLOW_THREADS;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (shared_store().use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  holders = shared_store().use_count();
  Py_END_ALLOW_THREADS;
  return holders;
}

TEST(DroppedWaitTest, ThreeThousandDroppedCallsLeaveNoWaitAndTakeNothing) {
  Ref function = Ref::steal(PyCFunction_New(&kStart, nullptr));
  Ref globals = py::testing::eval("globals()");
  PyDict_SetItemString(globals.get(), "start_wait", function.get());
  py::testing::exec(
      "import asyncio, gc\n"
      "async def drop_calls(count):\n"
      "    for i in range(count):\n"
      "        start_wait(i % 4)\n"
      "    gc.collect()\n"
      "asyncio.run(drop_calls(3000))\n");
  EXPECT_EQ(holders_once_settled(), 1) << "every dropped wait has ended";
  const Bytes pushed[] = {Bytes("x"), Bytes("y")};
  ASSERT_TRUE(shared_store()->rpush("q", pushed).has_value());
  EXPECT_EQ(*shared_store()->llen("q"), 2u) << "no dead wait takes an element";
  EXPECT_EQ(*shared_store()->llen("moved"), 0u);
}

}  // namespace
}  // namespace halyard::lib
