// Owning references to Python objects.
//
// Threading: a Ref may be created, moved and destroyed only on a thread that holds the
// interpreter lock. An object that must be given up from a thread that may not hold it goes
// through AnyThreadRef (interpreter_lock.h), which queues the release instead. A thread that
// the ending interpreter unwinds drops its references without releasing them
// (may_release_references).
#pragma once

#include <Python.h>

#include <utility>

#include "platform/python/interpreter_lock.h"

namespace platform::python {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference; a null pointer gives an empty Ref.
  static Ref steal(PyObject* object) { return Ref(object); }
  // Adds a reference of its own to a borrowed object.
  static Ref borrow(PyObject* object) {
    Py_XINCREF(object);
    return Ref(object);
  }

  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      drop();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { drop(); }

  PyObject* get() const { return object_; }
  // Gives up ownership: the caller now holds the reference.
  [[nodiscard]] PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  void drop() {
    if (object_ != nullptr && may_release_references()) Py_DECREF(object_);
  }
  PyObject* object_ = nullptr;
};

}  // namespace platform::python
