#include "exit_mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/python/interpreter_lock.h"
#include "platform/python/ref.h"
#include "platform/runtime/fork.h"
#include "platform/runtime/made_once.h"

namespace platform::python::detail {

namespace {

// Made for one loop and kept while the loop is open, as is the loop's reference it comes with.
struct Mailbox {
  int descriptor = -1;  // an event counter: readable while something was posted unread
  std::vector<std::unique_ptr<PostedCompletion>> posted;  // guarded by the registry's mutex
};

// One lock for the counts and every mailbox: a mailbox is posted to only after the exit hook,
// and a lock of its own would have to join the fork's locks while the registry's is held.
struct Registry {
  runtime::ForkSafeMutex mutex;
  // All guarded by mutex.
  bool exiting = false;
  std::unordered_map<const PyObject*, std::size_t> pending;  // loops by their pending tasks
  std::unordered_map<const PyObject*, Mailbox*> mailboxes;
};

Registry& registry() {
  static constinit runtime::MadeOnce<Registry> made;  // outlives every task thread
  return made.get([] { return new Registry(); });
}

constexpr char kMailboxName[] = "platform.python.exit_mailbox";

// The loop's reader of its mailbox: carries out everything posted so far.
PyObject* read_mailbox(PyObject* capsule, PyObject*) {
  auto* box = static_cast<Mailbox*>(PyCapsule_GetPointer(capsule, kMailboxName));
  if (box == nullptr) return nullptr;
  std::uint64_t count = 0;
  while (read(box->descriptor, &count, sizeof count) < 0 && errno == EINTR) {
  }
  std::vector<std::unique_ptr<PostedCompletion>> posted;
  {
    std::scoped_lock lock(registry().mutex);
    posted.swap(box->posted);
  }
  HeldLockScope held;
  for (std::unique_ptr<PostedCompletion>& completion : posted) completion->deliver();
  Py_RETURN_NONE;
}

PyMethodDef kReadMailbox{"_read_exit_mailbox", read_mailbox, METH_NOARGS, nullptr};

// Under the registry's lock, with the interpreter lock held (the loop's reference is taken);
// null when no descriptor can be had, and the loop then keeps going without a mailbox.
Mailbox* new_mailbox(PyObject* loop) {
  const int descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (descriptor < 0) return nullptr;
  auto* box = new Mailbox();
  box->descriptor = descriptor;
  Py_INCREF(loop);  // given up with the mailbox only: the loop's address stays its own
  registry().mailboxes.emplace(loop, box);
  return box;
}

// Has the loop read `box` whenever it is posted to, from the loop's next round on (the loop
// may run on another thread). A loop that refuses (closed) never reads it.
void have_loop_read(PyObject* loop, Mailbox* box) {
  // Read first: once Python code has run, the mailbox of a loop closed meanwhile may be gone.
  const int number = box->descriptor;
  Ref capsule = Ref::steal(PyCapsule_New(box, kMailboxName, nullptr));
  Ref reader = capsule ? Ref::steal(PyCFunction_New(&kReadMailbox, capsule.get())) : Ref();
  Ref add_reader = reader ? Ref::steal(PyObject_GetAttrString(loop, "add_reader")) : Ref();
  Ref descriptor = add_reader ? Ref::steal(PyLong_FromLong(number)) : Ref();
  Ref scheduled =
      descriptor ? Ref::steal(PyObject_CallMethod(loop, "call_soon_threadsafe", "OOO",
                                                  add_reader.get(), descriptor.get(), reader.get()))
                 : Ref();
  if (!scheduled) PyErr_Clear();
}

// With the interpreter lock held, outside the registry's lock (the loops' own code runs): a
// closed loop never reads its mailbox again, so the mailbox goes, with its descriptor, and what
// was left there is dropped, so what those tasks took goes back. A thread that runs loop after
// loop once the exit hook has run thus keeps no descriptor of the loops it has closed.
void close_mailboxes_of_closed_loops() {
  Registry& all = registry();
  std::vector<std::pair<Ref, Mailbox*>> boxes;
  {
    std::scoped_lock lock(all.mutex);
    for (const auto& [loop, box] : all.mailboxes) {
      // Held meanwhile: another thread may close the mailbox and let its loop go.
      boxes.emplace_back(Ref::borrow(const_cast<PyObject*>(loop)), box);
    }
  }
  for (auto& [loop, box] : boxes) {
    Ref closed = Ref::steal(PyObject_CallMethod(loop.get(), "is_closed", nullptr));
    if (!closed || PyObject_IsTrue(closed.get()) != 1) {
      PyErr_Clear();
      continue;
    }
    std::vector<std::unique_ptr<PostedCompletion>> left;
    {
      std::scoped_lock lock(all.mutex);
      auto found = all.mailboxes.find(loop.get());
      if (found == all.mailboxes.end() || found->second != box) continue;  // closed meanwhile
      all.mailboxes.erase(found);
      left.swap(box->posted);
    }
    ::close(box->descriptor);
    delete box;
    static_cast<void>(Ref::steal(loop.get()));  // the mailbox's own reference
  }
}

}  // namespace

PendingOnLoop::PendingOnLoop(PyObject* loop) : loop_(loop) {
  Registry& all = registry();
  bool wanted = false;
  {
    std::scoped_lock lock(all.mutex);
    ++all.pending[loop];
    wanted = all.exiting && !all.mailboxes.contains(loop);
  }
  if (!wanted) return;
  close_mailboxes_of_closed_loops();
  Mailbox* made = nullptr;
  {
    std::scoped_lock lock(all.mutex);
    if (!all.mailboxes.contains(loop)) made = new_mailbox(loop);
  }
  if (made != nullptr) have_loop_read(loop, made);
}

PendingOnLoop::~PendingOnLoop() {
  Registry& all = registry();
  std::scoped_lock lock(all.mutex);
  auto counted = all.pending.find(loop_);
  if (counted != all.pending.end() && --counted->second == 0) all.pending.erase(counted);
}

bool PendingOnLoop::post(std::unique_ptr<PostedCompletion>& completion) const {
  Registry& all = registry();
  // Written under the lock: a closed loop's mailbox and descriptor may go as soon as it is free.
  std::scoped_lock lock(all.mutex);
  auto found = all.mailboxes.find(loop_);
  if (found == all.mailboxes.end()) return false;
  Mailbox* box = found->second;
  box->posted.push_back(std::move(completion));
  const std::uint64_t one = 1;
  while (write(box->descriptor, &one, sizeof one) < 0 && errno == EINTR) {
  }
  return true;
}

void open_exit_mailboxes() {
  std::vector<std::pair<Ref, Mailbox*>> made;  // each loop held while it is told
  {
    Registry& all = registry();
    std::scoped_lock lock(all.mutex);
    all.exiting = true;
    for (const auto& [loop, count] : all.pending) {
      if (all.mailboxes.contains(loop)) continue;
      // Alive: each counted task's owner holds its loop until it stops counting.
      auto* live = const_cast<PyObject*>(loop);
      if (Mailbox* box = new_mailbox(live)) made.emplace_back(Ref::borrow(live), box);
    }
  }
  for (const auto& [loop, box] : made) have_loop_read(loop.get(), box);
}

}  // namespace platform::python::detail
