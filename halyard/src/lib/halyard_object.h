// The Halyard class: its instance record, its type object, the type check of `self` and the
// shared borrows that every method takes for the length of its call.
//
// Threading: the record is set once at construction and only read afterwards; the borrow
// counter is atomic. Everything else here needs the interpreter lock.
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

platform::python::ProcessType& halyard_type();

// The object as a Halyard, or TypeError "'{}' object is not an instance of 'Halyard'".
platform::python::Result<HalyardObject*> check_halyard_instance(PyObject* object);

// A shared borrow of one instance for the life of the scope; held() is false when the
// instance is held exclusively.
class SharedBorrow {
 public:
  explicit SharedBorrow(HalyardObject& object);
  ~SharedBorrow();
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  bool held() const { return object_ != nullptr; }

 private:
  HalyardObject* object_ = nullptr;
};

}  // namespace halyard::lib
