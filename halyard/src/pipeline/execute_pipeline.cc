#include "halyard/src/pipeline/execute_pipeline.h"

#include <string_view>
#include <vector>

#include "halyard/src/lib/result_objects.h"
#include "halyard/src/pipeline/dispatch.h"
#include "halyard/src/pipeline/entry.h"
#include "platform/python/types.h"

namespace halyard::pipeline {

namespace py = platform::python;

namespace {

// An element that passed the shape checks, borrowed from the batch's snapshot, which holds it
// (and so its items) for the whole call.
struct CheckedEntry {
  std::string_view name;  // UTF-8, kept by the str object
  PyObject* args;         // a tuple
  PyObject* kwargs;       // a dict
};

Result<PyObject*> tuple_item(PyObject* tuple, Py_ssize_t size, Py_ssize_t i) {
  if (i >= size) return py::fail(py::PyError::lazy(PyExc_IndexError, "tuple index out of range"));
  return PyTuple_GetItem(tuple, i);
}

// The element's shape: a tuple of a str, a tuple and a dict, tested in that order.
Result<CheckedEntry> check_element(PyObject* element) {
  if (!PyTuple_Check(element)) return py::fail(downcast_error(element, "PyTuple"));
  const Py_ssize_t size = PyTuple_Size(element);
  Result<PyObject*> name = tuple_item(element, size, 0);
  if (!name) return py::fail(std::move(name.error()));
  if (!PyUnicode_Check(*name)) return py::fail(py::type_mismatch(*name, "str"));
  Result<std::string_view> text = py::utf8_view(*name);
  if (!text) return py::fail(std::move(text.error()));
  Result<PyObject*> args = tuple_item(element, size, 1);
  if (!args) return py::fail(std::move(args.error()));
  if (!PyTuple_Check(*args)) return py::fail(downcast_error(*args, "PyTuple"));
  Result<PyObject*> kwargs = tuple_item(element, size, 2);
  if (!kwargs) return py::fail(std::move(kwargs.error()));
  if (!PyDict_Check(*kwargs)) return py::fail(downcast_error(*kwargs, "PyDict"));
  return CheckedEntry{*text, *args, *kwargs};
}

// The entry's outcome as the object its place in the result list holds.
PyObject* outcome_object(Result<Ref> outcome) {
  if (outcome) return outcome->release();
  Ref instance = std::move(outcome.error()).into_instance();
  if (!instance) throw py::InternalFault("a pipeline entry's failure made no exception object");
  return instance.release();
}

Result<Ref> run_batch(store::Store& store, PyObject* commands) {
  // The batch as it is now: conversions run Python code that might change the list.
  Ref snapshot = Ref::steal(PyList_AsTuple(commands));
  if (!snapshot) return py::fail_fetched();
  const Py_ssize_t count = PyTuple_Size(snapshot.get());
  std::vector<CheckedEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    Result<CheckedEntry> checked = check_element(PyTuple_GetItem(snapshot.get(), i));
    if (!checked) return py::fail(std::move(checked.error()));
    entries.push_back(*checked);
  }
  Ref results = Ref::steal(PyList_New(count));
  if (!results) return py::fail_fetched();
  std::vector<PyObject*> items;  // the current entry's positional items, borrowed
  for (Py_ssize_t i = 0; i < count; ++i) {
    const CheckedEntry& checked = entries[static_cast<std::size_t>(i)];
    items.resize(static_cast<std::size_t>(PyTuple_Size(checked.args)));
    for (std::size_t k = 0; k < items.size(); ++k) {
      items[k] = PyTuple_GetItem(checked.args, static_cast<Py_ssize_t>(k));
    }
    const Entry entry(items, checked.kwargs);
    PyList_SetItem(results.get(), i,
                   outcome_object(run_pipeline_command(store, checked.name, entry)));
  }
  return results;
}

Result<PyObject*> expect_list(PyObject* value) {
  if (PyList_Check(value)) return value;
  return py::fail(py::type_mismatch(value, "list"));
}

}  // namespace

lib::Result<ExecutePipelineMethod::Typed> ExecutePipelineMethod::convert(
    const lib::BoundArguments& args) {
  Result<PyObject*> commands = py::typed_argument("commands", args.given(0), expect_list);
  if (!commands) return py::fail(std::move(commands.error()));
  return Typed{*commands};
}

lib::Result<lib::Ref> ExecutePipelineMethod::run(lib::HalyardObject& self,
                                                 const lib::BoundArguments&, const Typed& typed) {
  return lib::resolved(run_batch(*self.store, typed.commands));
}

}  // namespace halyard::pipeline
