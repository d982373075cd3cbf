/*
 * Gives the Python class its construction, its deallocation, one attribute and its type spec.
 * Construction binds the arguments, prepares the store, and allocates the Python object last,
 * moving the path and the store into it; deallocation ends those members by hand. The spec takes
 * in the method table handed over by the module, so the hand-over has to come before the class is
 * first made. Construction and the attribute's getter run inside contain_faults, which turns a C++
 * exception into a Python one.
 */
#include "halyard/src/lib/halyard_object.h"

#include <new>

#include "halyard/src/lib/data_file.h"
#include "halyard/src/lib/expiry_ticker.h"
#include "halyard/src/lib/method_entry.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

// Set by the module's execution step, under the interpreter lock, before the class is made.
PyMethodDef* provided_methods = nullptr;

constexpr py::Signature kConstructorSignature =
    halyard_signature("__new__", "persistence_path=None");

Result<std::optional<std::string>> read_persistence_path(PyObject* args, PyObject* kwargs) {
  Result<py::TupleCall> call = py::TupleCall::from(args, kwargs);
  if (!call) return py::fail(std::move(call.error()));
  BoundArguments bound;
  Result<void> bound_ok = call->bind(kConstructorSignature, bound);
  if (!bound_ok) return py::fail(std::move(bound_ok.error()));
  PyObject* given = bound.present(0);
  if (given == nullptr) return std::optional<std::string>();
  Result<PyObject*> text = py::typed_argument("persistence_path", given, py::expect_str);
  if (!text) return py::fail(std::move(text.error()));
  Result<std::string> path = path_text(*text);
  if (!path) return py::fail(std::move(path.error()));
  return std::optional<std::string>(std::move(*path));
}

// Halyard(persistence_path=None). With a path the data file is loaded and the exit save
// registered before the expiry ticker starts, so the restore meets a store nobody else uses.
Result<Ref> construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  Result<std::optional<std::string>> path = read_persistence_path(args, kwargs);
  if (!path) return py::fail(std::move(path.error()));
  auto store = std::make_shared<store::Store>();
  if (*path) {
    Result<void> attached = attach_data_file(store, **path);
    if (!attached) return py::fail(std::move(attached.error()));
  }
  start_expiry_ticker(store);
  // Allocation waits until everything that can fail has succeeded. An earlier allocation followed
  // by an error would send an object with unconstructed members through halyard_dealloc.
  auto allocate = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* made = allocate(type, 0);
  if (made == nullptr) return py::fail_fetched();
  auto* object = reinterpret_cast<HalyardObject*>(made);
  // The allocator hands out plain memory, so each C++ member is constructed in place; assigning to
  // them would act on objects that do not exist yet.
  new (&object->persistence_path) std::optional<std::string>(std::move(*path));
  new (&object->store) std::shared_ptr<store::Store>(std::move(store));
  new (&object->borrows) std::atomic<std::intptr_t>(0);
  return Ref::steal(made);
}

PyObject* halyard_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  py::HeldLockScope held;
  return contain_faults(static_cast<PyObject*>(nullptr),
                        [&] { return detail::finish(construct(type, args, kwargs)); });
}

// tp_free releases only the memory, so the members are destroyed here first. The store itself goes
// away only when no background task still shares it.
void halyard_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* object = reinterpret_cast<HalyardObject*>(self);
  object->persistence_path.~optional();
  object->store.~shared_ptr();
  object->borrows.~atomic();
  auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_object(self);
  // An instance of a heap type owns a reference to its type. It is dropped last, through the
  // pointer read before self was freed.
  Py_DECREF(type);
}

Result<Ref> persistence_path_of(HalyardObject& object) {
  if (!object.persistence_path) return Ref::borrow(Py_None);
  Ref text = py::text_from_utf8(*object.persistence_path);
  if (!text) return py::fail_fetched();
  return text;
}

PyObject* get_persistence_path(PyObject* self, void*) {
  py::HeldLockScope held;
  return contain_faults(static_cast<PyObject*>(nullptr), [&] {
    return detail::finish(detail::with_borrowed_self(self, persistence_path_of));
  });
}

// The null setter makes the attribute read-only, and the all-null row ends the table.
PyGetSetDef kGetters[] = {
    {"persistence_path", get_persistence_path, nullptr, "The path given at construction, or None.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Spec* halyard_spec() {
  if (provided_methods == nullptr) {
    throw py::InternalFault("the Halyard class was made before its methods were provided");
  }
  // Filled once, on the first call that gets past the check above, so a table provided later would
  // not reach these slots.
  static PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(halyard_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(halyard_dealloc)},
      {Py_tp_methods, provided_methods},
      {Py_tp_getset, kGetters},
      {Py_tp_doc, const_cast<char*>("Halyard(persistence_path=None)\n--\n\n")},
      {0, nullptr},
  };
  static PyType_Spec type_spec = {
      "_halyard.Halyard", sizeof(HalyardObject), 0, Py_TPFLAGS_DEFAULT, slots,
  };
  return &type_spec;
}

}  // namespace

py::ProcessType halyard_type_object(halyard_spec, "Halyard");

void provide_halyard_methods(PyMethodDef* table) { provided_methods = table; }

}  // namespace halyard::lib
