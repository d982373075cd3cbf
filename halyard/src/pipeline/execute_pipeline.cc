#include "halyard/src/pipeline/execute_pipeline.h"

#include <string_view>
#include <vector>

#include "halyard/src/lib/result_objects.h"
#include "halyard/src/pipeline/dispatch.h"
#include "halyard/src/pipeline/entry_arguments.h"
#include "platform/python/types.h"

namespace halyard::pipeline {

namespace py = platform::python;

namespace {

// Under the stable interface each subclass test is a call; the exact-type test is not.
bool is_tuple(PyObject* object) { return PyTuple_CheckExact(object) || PyTuple_Check(object); }
bool is_str(PyObject* object) { return PyUnicode_CheckExact(object) || PyUnicode_Check(object); }
bool is_dict(PyObject* object) { return PyDict_CheckExact(object) || PyDict_Check(object); }

// The element's shape: a tuple of a str (which must encode as UTF-8), a tuple and a dict, each
// item fetched and tested in that order.
Result<void> check_element(PyObject* element) {
  if (!is_tuple(element)) return py::fail(downcast_error(element, "PyTuple"));
  const Py_ssize_t size = PyTuple_Size(element);
  if (size < 1) return tuple_index_error();
  PyObject* name = PyTuple_GetItem(element, 0);
  if (!is_str(name)) return py::fail(py::type_mismatch(name, "str"));
  if (PyUnicode_AsUTF8AndSize(name, nullptr) == nullptr) return py::fail_fetched();
  if (size < 2) return tuple_index_error();
  PyObject* args = PyTuple_GetItem(element, 1);
  if (!is_tuple(args)) return py::fail(downcast_error(args, "PyTuple"));
  if (size < 3) return tuple_index_error();
  PyObject* kwargs = PyTuple_GetItem(element, 2);
  if (!is_dict(kwargs)) return py::fail(downcast_error(kwargs, "PyDict"));
  return {};
}

// Runs a checked element: its name's UTF-8 is cached in the str by the check.
Result<Ref> run_element(store::Store& store, PyObject* element, std::vector<PyObject*>& items) {
  PyObject* args = PyTuple_GetItem(element, 1);
  items.resize(static_cast<std::size_t>(PyTuple_Size(args)));
  for (std::size_t k = 0; k < items.size(); ++k) {
    items[k] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(k));
  }
  Py_ssize_t size = 0;
  const char* name = PyUnicode_AsUTF8AndSize(PyTuple_GetItem(element, 0), &size);
  return run_pipeline_command(store, std::string_view(name, static_cast<std::size_t>(size)),
                              EntryArguments(items, PyTuple_GetItem(element, 2)));
}

// The entry's outcome as the object its place in the result list holds.
PyObject* outcome_object(Result<Ref> outcome) {
  if (outcome) return outcome->release();
  Ref instance = std::move(outcome.error()).into_instance();
  if (!instance) throw py::InternalFault("a pipeline entry's failure made no exception object");
  return instance.release();
}

Result<Ref> run_batch(store::Store& store, PyObject* commands) {
  // The batch as it is now, each element held: entries run Python code (conversions) that may
  // change the list.
  Ref snapshot = Ref::steal(PyList_AsTuple(commands));
  if (!snapshot) return py::fail_fetched();
  const Py_ssize_t count = PyTuple_Size(snapshot.get());
  for (Py_ssize_t i = 0; i < count; ++i) {
    Result<void> checked = check_element(PyTuple_GetItem(snapshot.get(), i));
    if (!checked) return py::fail(std::move(checked.error()));
  }
  Ref results = Ref::steal(PyList_New(count));
  if (!results) return py::fail_fetched();
  std::vector<PyObject*> items;  // the running entry's positional items, borrowed
  for (Py_ssize_t i = 0; i < count; ++i) {
    Result<Ref> outcome = run_element(store, PyTuple_GetItem(snapshot.get(), i), items);
    PyList_SetItem(results.get(), i, outcome_object(std::move(outcome)));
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
