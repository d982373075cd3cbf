// Interpreter-lock bookkeeping: how deep the calling thread is inside the interpreter lock,
// scopes for code that the interpreter calls with the lock held, attachment of threads that
// do not hold it, and releases of Python references from any thread.
//
// Threading: HeldLockScope runs on a thread that holds the interpreter lock; AttachedScope,
// release_anywhere and AnyThreadRef may be used on any thread. Releases that happen on a thread
// without the lock are queued in one process-wide list and carried out by the next
// HeldLockScope, so a Python reference count is only ever touched under the lock.
#pragma once

#include <Python.h>

#include <atomic>
#include <utility>

namespace platform::python {

namespace detail {
// Number of scopes on this thread that hold the interpreter lock (0: the thread does not).
// Every method call reads and writes it, so it uses the initial-exec model: one fixed offset
// from the thread pointer instead of a lookup call (four bytes of the static TLS reserve that
// the loader keeps for modules opened at run time).
extern thread_local constinit int lock_depth __attribute__((tls_model("initial-exec")));
extern std::atomic<bool> releases_pending;
void carry_out_pending_releases();
// Set once the interpreter has begun to end (mark_interpreter_exit); `ends_interpreter` marks
// the thread that ends it.
extern std::atomic<bool> exit_under_way;
extern thread_local constinit bool ends_interpreter;  // read only once the exit is under way
}  // namespace detail

inline bool holds_interpreter_lock() { return detail::lock_depth > 0; }

// Whether the calling thread may drop Python references. Once the interpreter has begun to end,
// only the thread that ends it may: the interpreter ends any other thread that asks for its lock
// then by unwinding that thread's stack without the lock, and the references dropped on the way
// are left to the process's end. Costs one relaxed load while the interpreter runs.
inline bool may_release_references() {
  return !detail::exit_under_way.load(std::memory_order_relaxed) || detail::ends_interpreter;
}

// Records that the interpreter has begun to end, on the thread that ends it (from an exit
// callback, with the interpreter lock held).
void mark_interpreter_exit();

// Marks the calling thread as holding the interpreter lock, which the interpreter gave it, for
// the life of the scope; first carries out the releases that other threads queued.
class HeldLockScope {
 public:
  HeldLockScope() {
    ++detail::lock_depth;
    if (detail::releases_pending.load(std::memory_order_acquire)) {
      detail::carry_out_pending_releases();
    }
  }
  ~HeldLockScope() { --detail::lock_depth; }
  HeldLockScope(const HeldLockScope&) = delete;
  HeldLockScope& operator=(const HeldLockScope&) = delete;
};

// Gives the calling thread the interpreter lock for the life of the scope: a thread that holds
// it already keeps using it, another thread takes it and gives it back at the end. attached()
// is false when the interpreter is not initialised; no interpreter call may then be made.
class AttachedScope {
 public:
  AttachedScope();
  ~AttachedScope();
  AttachedScope(const AttachedScope&) = delete;
  AttachedScope& operator=(const AttachedScope&) = delete;
  bool attached() const { return attached_; }

 private:
  bool attached_ = false;
  bool took_lock_ = false;
  PyGILState_STATE state_{};
};

// Gives up one reference: at once when the calling thread holds the interpreter lock, else
// queued for the next HeldLockScope.
// Dropped without a release when the thread may not release references (see above).
void release_anywhere(PyObject* object);

// An owning reference that may be dropped on any thread (see release_anywhere). Creating it
// from a borrowed object and reading it still need the interpreter lock.
class AnyThreadRef {
 public:
  AnyThreadRef() = default;
  static AnyThreadRef steal(PyObject* object) { return AnyThreadRef(object); }
  AnyThreadRef(AnyThreadRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  AnyThreadRef& operator=(AnyThreadRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  AnyThreadRef(const AnyThreadRef&) = delete;
  AnyThreadRef& operator=(const AnyThreadRef&) = delete;
  ~AnyThreadRef() { reset(); }

  PyObject* get() const { return object_; }
  [[nodiscard]] PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  explicit AnyThreadRef(PyObject* object) : object_(object) {}
  void reset() {
    if (object_ != nullptr) release_anywhere(std::exchange(object_, nullptr));
  }
  PyObject* object_ = nullptr;
};

}  // namespace platform::python
