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

// What the run needs of an element whose shape was checked, borrowed from the element: the
// batch's snapshot holds every element, and a tuple's items and a str's text cannot change.
struct CheckedElement {
  CommandHandler handler;  // nullptr for a name no command has
  std::string_view name;   // the name's UTF-8, kept by the str
  PyObject* args;          // a tuple
  PyObject* kwargs;        // a dict
};

// The name of the element checked last. A batch mostly repeats a name, often as one str
// object (a literal), and the same object has the same text: it needs neither its text fetched
// nor its lookup again. The snapshot holds the object, so its address is not reused.
struct LastName {
  PyObject* object = nullptr;
  std::string_view text;
  CommandHandler handler = nullptr;
};

// The name's text and handler; a str that cannot be encoded as UTF-8 is the failure.
Result<void> look_up_name(PyObject* name, LastName& last) {
  if (name == last.object) return {};
  if (!is_str(name)) return py::fail(py::type_mismatch(name, "str"));
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (text == nullptr) return py::fail_fetched();
  last.object = name;
  last.text = std::string_view(text, static_cast<std::size_t>(size));
  last.handler = find_pipeline_command(last.text);
  return {};
}

// The element's shape: a tuple of a str (which must encode as UTF-8), a tuple and a dict, each
// item fetched and tested in that order; `checked` receives what the run needs.
Result<void> check_element(PyObject* element, LastName& last, CheckedElement& checked) {
  if (!is_tuple(element)) return py::fail(downcast_error(element, "PyTuple"));
  const Py_ssize_t size = PyTuple_Size(element);
  if (size < 1) return tuple_index_error();
  Result<void> named = look_up_name(PyTuple_GetItem(element, 0), last);
  if (!named) return py::fail(std::move(named.error()));
  if (size < 2) return tuple_index_error();
  PyObject* args = PyTuple_GetItem(element, 1);
  if (!is_tuple(args)) return py::fail(downcast_error(args, "PyTuple"));
  if (size < 3) return tuple_index_error();
  PyObject* kwargs = PyTuple_GetItem(element, 2);
  if (!is_dict(kwargs)) return py::fail(downcast_error(kwargs, "PyDict"));
  checked = CheckedElement{last.handler, last.text, args, kwargs};
  return {};
}

// Runs a checked element; `items` is the batch's buffer for the entry's positional items.
Result<Ref> run_element(store::Store& store, const CheckedElement& element,
                        std::vector<PyObject*>& items) {
  items.resize(static_cast<std::size_t>(PyTuple_Size(element.args)));
  for (std::size_t k = 0; k < items.size(); ++k) {
    items[k] = PyTuple_GetItem(element.args, static_cast<Py_ssize_t>(k));
  }
  return run_pipeline_command(store, element.handler, element.name,
                              EntryArguments(items, element.kwargs));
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
  std::vector<CheckedElement> elements(static_cast<std::size_t>(count));
  LastName last;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    Result<void> checked = check_element(
        PyTuple_GetItem(snapshot.get(), static_cast<Py_ssize_t>(i)), last, elements[i]);
    if (!checked) return py::fail(std::move(checked.error()));
  }
  Ref results = Ref::steal(PyList_New(count));
  if (!results) return py::fail_fetched();
  std::vector<PyObject*> items;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    PyList_SetItem(results.get(), static_cast<Py_ssize_t>(i),
                   outcome_object(run_element(store, elements[i], items)));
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
