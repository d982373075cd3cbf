// The Halyard class: its instance record, its type object, the type check of `self` and the
// shared borrows that every method takes for the length of its call.
//
// Threading: the record is set once at construction and only read afterwards. Everything here,
// the borrow counter included, is used only under the interpreter lock; background tasks hold
// the store, never a borrow of the object.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "halyard/src/store/store.h"
#include "platform/python/error.h"
#include "platform/python/types.h"

namespace halyard::lib {

using platform::python::Result;

struct HalyardObject {
  PyObject_HEAD std::optional<std::string> persistence_path;  // none when made without a path
  // Shared with background tasks; the expiry ticker holds only a weak reference.
  std::shared_ptr<store::Store> store;
  // 0 free, n > 0 held by n shared borrows, -1 held exclusively (no method does that).
  std::atomic<std::intptr_t> borrows;
};

extern platform::python::ProcessType halyard_type_object;
inline platform::python::ProcessType& halyard_type() { return halyard_type_object; }

// The class's method table, which the module gathers from every family (the batch executor's
// among them, which builds on this library) and hands over before the class is first made;
// making the class without it is an internal fault. The table lives for the process.
void provide_halyard_methods(PyMethodDef* table);

// The object as a Halyard, or TypeError "'{}' object is not an instance of 'Halyard'".
inline Result<HalyardObject*> check_halyard_instance(PyObject* object) {
  Result<PyObject*> checked = halyard_type().check(object);
  if (!checked) return platform::python::fail(std::move(checked.error()));
  return reinterpret_cast<HalyardObject*>(*checked);
}

// A shared borrow of one instance for the life of the scope; held() is false when the
// instance is held exclusively.
//
// Every borrow is taken and released by a method entry under the interpreter lock, which
// orders them; plain atomic loads and stores therefore suffice, and the method road avoids two
// locked read-modify-write instructions per call.
class SharedBorrow {
 public:
  explicit SharedBorrow(HalyardObject& object) {
    const std::intptr_t seen = object.borrows.load(std::memory_order_relaxed);
    if (seen == -1) return;
    object.borrows.store(seen + 1, std::memory_order_relaxed);
    object_ = &object;
  }
  ~SharedBorrow() {
    if (object_ == nullptr) return;
    object_->borrows.store(object_->borrows.load(std::memory_order_relaxed) - 1,
                           std::memory_order_relaxed);
  }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  bool held() const { return object_ != nullptr; }

 private:
  HalyardObject* object_ = nullptr;
};

}  // namespace halyard::lib
