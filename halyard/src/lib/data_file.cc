#include "halyard/src/lib/data_file.h"

#include <any>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "halyard/src/lib/result_objects.h"
#include "halyard/src/persist/snapshot.h"
#include "platform/python/taken.h"

namespace halyard::lib {

namespace py = platform::python;

namespace {

constexpr char kDefaultTarget[] = "halyard.dat";
constexpr char kCapsuleName[] = "halyard.exit_save";

// What the exit-save callable captures.
struct ExitSave {
  std::shared_ptr<store::Store> store;
  std::string path;
};

void drop_exit_save(PyObject* capsule) {
  delete static_cast<ExitSave*>(PyCapsule_GetPointer(capsule, kCapsuleName));
}

// The stores whose exit save has run, under the interpreter lock. A weak reference keeps the
// store's control block, so a later store never passes for one of them.
std::vector<std::weak_ptr<const store::Store>>& exit_saved_stores() {
  static auto* stores = new std::vector<std::weak_ptr<const store::Store>>();  // for the process
  return *stores;
}

bool exit_save_has_run(const std::shared_ptr<store::Store>& store) {
  const std::weak_ptr<const store::Store> wanted = store;
  for (const auto& saved : exit_saved_stores()) {
    if (!saved.owner_before(wanted) && !wanted.owner_before(saved)) return true;
  }
  return false;
}

// The store's file with every element that blocking pops took from it and no code has read yet,
// in its list: a loop that ends with the process never reads them, and one that still does has
// its element both delivered and saved. The futures and the store stay untouched.
tl::expected<void, persist::PersistError> save_with_owed_elements(const store::Store& store,
                                                                  const std::string& path) {
  std::vector<persist::OwedElement> owed;
  std::optional<tl::expected<persist::FileBuffer, persist::PersistError>> bytes;
  py::save_with_takes(
      &store,
      [&](const std::any& what) {
        if (const auto* element = std::any_cast<persist::OwedElement>(&what)) {
          owed.push_back(*element);
        }
      },
      [&] { bytes = persist::encode_snapshot(store, owed); });
  if (!*bytes) return tl::unexpected(std::move(bytes->error()));
  return persist::replace_file(path, (*bytes)->view());
}

// Inside the fault boundary of every method: a C++ exception (bad_alloc while encoding) is
// raised from the callable as an internal fault, which atexit reports, instead of ending the
// process.
PyObject* run_exit_save(PyObject* capsule, PyObject*, PyObject*) {
  py::HeldLockScope held;
  return contain_faults(static_cast<PyObject*>(nullptr), [&]() -> PyObject* {
    auto* save = static_cast<ExitSave*>(PyCapsule_GetPointer(capsule, kCapsuleName));
    if (save == nullptr) return nullptr;
    // From now on every save of the store writes what is owed to it, so none of them replaces
    // this file with one that lacks an element no code has read.
    if (!exit_save_has_run(save->store)) exit_saved_stores().push_back(save->store);
    // Nothing is reported at exit; the earlier file stays when the save fails.
    (void)save_with_owed_elements(*save->store, save->path);
    return PyTuple_New(0);
  });
}

PyMethodDef exit_save_def = {
    "atexit_save", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run_exit_save)),
    METH_VARARGS | METH_KEYWORDS, "Saves the store to its persistence path at interpreter exit."};

Result<void> register_exit_save(const std::shared_ptr<store::Store>& store,
                                const std::string& path) {
  auto* captured = new ExitSave{store, path};
  Ref capsule = Ref::steal(PyCapsule_New(captured, kCapsuleName, drop_exit_save));
  if (!capsule) {
    delete captured;
    return py::fail_fetched();
  }
  Ref callable = Ref::steal(PyCFunction_NewEx(&exit_save_def, capsule.get(), nullptr));
  if (!callable) return py::fail_fetched();
  Ref atexit = Ref::steal(PyImport_ImportModule("atexit"));
  if (!atexit) return py::fail_fetched();
  Ref registered = Ref::steal(PyObject_CallMethod(atexit.get(), "register", "O", callable.get()));
  if (!registered) return py::fail_fetched();
  return {};
}

Result<void> save_to(HalyardObject& self, const std::string& path) {
  auto saved = exit_save_has_run(self.store) ? save_with_owed_elements(*self.store, path)
                                             : persist::save_to_file(*self.store, path);
  if (!saved) return py::fail(py::PyError::lazy(PyExc_OSError, saved.error().message()));
  return {};
}

std::string default_target(const HalyardObject& self) {
  return self.persistence_path.value_or(kDefaultTarget);
}

}  // namespace

Result<std::string> path_text(PyObject* text) {
  Result<std::string_view> path = py::utf8_view(text);
  if (!path) return py::fail(std::move(path.error()));
  if (path->find('\0') != std::string_view::npos) {
    return py::fail_value_error("embedded null byte");
  }
  return std::string(*path);
}

Result<void> attach_data_file(const std::shared_ptr<store::Store>& store, const std::string& path) {
  auto loaded = persist::restore_snapshot(*store, path);
  if (!loaded) {
    const std::string line = "halyard: failed to load persistence file '" + path +
                             "': " + loaded.error().message() + ". Starting with empty store.\n";
    // Written by its length: the error's text may hold any byte, a NUL among them.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return {};
  }
  return register_exit_save(store, path);
}

Result<SaveMethod::Typed> SaveMethod::convert(const BoundArguments& args) {
  Typed typed;
  PyObject* path = args.given(0);
  if (path != nullptr && path != Py_None) {
    Result<PyObject*> text = py::typed_argument("path", path, py::expect_str);
    if (!text) return py::fail(std::move(text.error()));
    typed.path = *text;
  }
  return typed;
}

Result<Ref> SaveMethod::run(HalyardObject& self, const BoundArguments&, const Typed& typed) {
  std::string target = default_target(self);
  if (typed.path != nullptr) {
    Result<std::string> text = path_text(typed.path);
    if (!text) return py::fail(std::move(text.error()));
    target = std::move(*text);
  }
  Result<void> saved = save_to(self, target);
  if (!saved) return py::fail(std::move(saved.error()));
  return resolved(bool_object(true));
}

Result<Ref> SaveSyncMethod::run(HalyardObject& self) {
  Result<void> saved = save_to(self, default_target(self));
  if (!saved) return py::fail(std::move(saved.error()));
  return bool_object(true);
}

}  // namespace halyard::lib
