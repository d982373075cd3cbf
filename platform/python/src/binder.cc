/*
 * Matches the arguments of a Python call to a signature's parameter slots and converts single
 * values to C++ ones. bind_general works on one array, positional values first and keyword values
 * behind them in the order of kwnames; TupleCall brings a tuple-and-dict call into that form and
 * then binds the same way. Slots and the rest span take no references, so the caller's arguments
 * must outlive them. Failures travel as results and leave no Python exception raised;
 * argument_error adds the parameter's name to a failed conversion.
 */
#include "platform/python/binder.h"

#include <vector>

namespace platform::python {

namespace {

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string quoted_list(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2) {
        text += " and ";
      } else {
        text += i + 1 == names.size() ? ", and " : ", ";
      }
    }
    text += "'";
    text += names[i];
    text += "'";
  }
  return text;
}

// With required 1, count 3 and given 4 the text reads "takes from 1 to 3 positional arguments but
// 4 were given"; the range is left out when no parameter is optional.
Failure too_many_positional(const Signature& signature, std::size_t given) {
  std::string text = signature.full_name() + " takes ";
  if (signature.required < signature.count) {
    text += "from " + std::to_string(signature.required) + " to ";
  }
  text += std::to_string(signature.count) + " positional arguments but " + std::to_string(given) +
          (given == 1 ? " was" : " were") + " given";
  return fail_type_error(std::move(text));
}

Failure missing_required(const Signature& signature, const std::vector<std::string_view>& missing) {
  return fail_type_error(signature.full_name() + " missing " + std::to_string(missing.size()) +
                         " required positional " +
                         (missing.size() == 1 ? "argument: " : "arguments: ") +
                         quoted_list(missing));
}

// The index of the named parameter that a keyword names. A keyword that has no UTF-8 form (it
// holds a lone surrogate) names no parameter either, and the text shows it as it was given.
Result<std::size_t> keyword_index(const Signature& signature, PyObject* keyword) {
  Result<std::string_view> name = utf8_view(keyword);
  if (!name) {
    // %U copies the keyword as a Python string, so a lone surrogate survives. A lazy error could
    // not carry it, since its message is UTF-8, hence the exception instance built right here.
    Ref text = Ref::steal(PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'",
                                               signature.full_name().c_str(), keyword));
    if (!text) return fail_fetched();
    Ref error = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_TypeError, text.get(), nullptr));
    if (!error) return fail_fetched();
    return fail(PyError::from_instance(std::move(error)));
  }
  for (std::size_t i = 0; i < signature.count; ++i) {
    if (signature.names[i] == *name) return i;
  }
  return fail_type_error(signature.full_name() + " got an unexpected keyword argument '" +
                         std::string(*name) + "'");
}

// Instances of subclasses pass too. On success the result is the caller's own pointer, with no new
// reference.
Result<PyObject*> exact_type(PyObject* value, PyTypeObject* type, std::string_view name) {
  if (PyObject_TypeCheck(value, type)) return value;
  return fail(type_mismatch(value, name));
}

// Recognizes the type by its module and name, so numpy need not be imported or linked. A failed
// look-up is cleared and counts as no.
bool is_numpy_bool(PyObject* value) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(value)));
  if (!module || !name) {
    PyErr_Clear();
    return false;
  }
  // A class may set __module__ to an object that is not a string, so that is checked before the
  // comparison.
  return PyUnicode_Check(module.get()) &&
         PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0 &&
         (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
          PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}

// The value as an int object (through its index conversion when it is not one).
Result<Ref> as_int(PyObject* value) {
  // A bool is an int in Python, so True passes here and reads as 1; a float has no index
  // conversion and fails with TypeError.
  Ref number = PyLong_Check(value) ? Ref::borrow(value) : Ref::steal(PyNumber_Index(value));
  if (!number) return fail_fetched();
  return number;
}

template <class T, class Read>
Result<T> read_int(PyObject* value, Read read) {
  Result<Ref> number = as_int(value);
  if (!number) return fail(std::move(number.error()));
  T converted = read(number->get());
  // -1 is both the C API's error mark and a possible value, so only a pending exception tells them
  // apart. For unsigned types the mark is the maximum: 2^64-1 converts to std::uint64_t, while -1
  // leaves an OverflowError.
  if (converted == static_cast<T>(-1) && PyErr_Occurred() != nullptr) return fail_fetched();
  return converted;
}

}  // namespace

std::string Signature::full_name() const {
  std::string name(owner);
  name += ".";
  name += method;
  name += "()";
  return name;
}

// The slots in bound must be null on entry: a filled one would be taken for an argument already
// given. Optional parameters that got no value stay null on success, and a failure may leave some
// slots filled.
Result<void> bind_general(const Signature& signature, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames, BoundArguments& bound) {
  const auto positional = static_cast<std::size_t>(nargs);
  if (positional > signature.count && !signature.variadic) {
    return too_many_positional(signature, positional);
  }
  // For a variadic signature with count 2 and five positional values, named is 2 and rest_ covers
  // the last three.
  const std::size_t named = positional < signature.count ? positional : signature.count;
  for (std::size_t i = 0; i < named; ++i) bound.values_[i] = args[i];
  if (positional > named) bound.rest_ = std::span(args + named, positional - named);

  if (kwnames != nullptr) {
    const Py_ssize_t keywords = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
      Result<std::size_t> index = keyword_index(signature, PyTuple_GetItem(kwnames, k));
      if (!index) return fail(std::move(index.error()));
      // Catches a keyword that repeats a positional argument as well as one that comes twice.
      if (bound.values_[*index] != nullptr) {
        return fail_type_error(signature.full_name() + " got multiple values for argument '" +
                               std::string(signature.names[*index]) + "'");
      }
      // Keyword values start after all positional ones, including those in rest_, so the offset is
      // positional and not named.
      bound.values_[*index] = args[positional + static_cast<std::size_t>(k)];
    }
  }

  // Once the positional values cover every required slot nothing can be missing, and the scan is
  // skipped.
  if (named < signature.required) {
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < signature.required; ++i) {
      if (bound.values_[i] == nullptr) missing.push_back(signature.names[i]);
    }
    if (!missing.empty()) return missing_required(signature, missing);
  }
  return {};
}

// Values are borrowed from args and kwargs, which must stay alive until the bound arguments are no
// longer used; only the tuple of keyword names is owned.
Result<TupleCall> TupleCall::from(PyObject* args, PyObject* kwargs) {
  TupleCall call;
  call.positional_ = PyTuple_Size(args);
  for (Py_ssize_t i = 0; i < call.positional_; ++i)
    call.values_.push_back(PyTuple_GetItem(args, i));
  if (kwargs != nullptr && PyDict_Size(kwargs) > 0) {
    call.kwnames_ = Ref::steal(PyTuple_New(PyDict_Size(kwargs)));
    if (!call.kwnames_) return fail_fetched();
    Py_ssize_t position = 0;
    Py_ssize_t index = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      // Name and value are added in the same round, which keeps both in the order bind_general
      // pairs them by. PyTuple_SetItem takes over a reference, so the borrowed key needs a new
      // one.
      PyTuple_SetItem(call.kwnames_.get(), index++, Py_NewRef(key));
      call.values_.push_back(value);
    }
  }
  return call;
}

Result<void> TupleCall::bind(const Signature& signature, BoundArguments& bound) const {
  // Qualified because the member of the same name hides the namespace's function here.
  return platform::python::bind(signature, values_.data(), positional_, kwnames_.get(), bound);
}

// Takes no other truthy or falsy values: 1, 0 and None are all type mismatches.
Result<bool> to_bool(PyObject* value) {
  if (value == Py_True) return true;
  if (value == Py_False) return false;
  if (value != Py_None && is_numpy_bool(value)) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return fail_fetched();
    return truth == 1;
  }
  return fail(type_mismatch(value, "bool"));
}

Result<std::int64_t> to_i64(PyObject* value) {
  return read_int<std::int64_t>(value, [](PyObject* n) { return PyLong_AsLongLong(n); });
}

// A negative or too large int fails with OverflowError and does not wrap around.
Result<std::uint64_t> to_u64(PyObject* value) {
  return read_int<std::uint64_t>(value, [](PyObject* n) { return PyLong_AsUnsignedLongLong(n); });
}

Result<std::size_t> to_usize(PyObject* value) {
  return read_int<std::size_t>(value, [](PyObject* n) { return PyLong_AsSize_t(n); });
}

Result<PyObject*> expect_str(PyObject* value) { return exact_type(value, &PyUnicode_Type, "str"); }

Result<PyObject*> expect_dict(PyObject* value) { return exact_type(value, &PyDict_Type, "dict"); }

// Errors other than TypeError, such as an OverflowError from to_u64, pass through unchanged. A
// TypeError becomes "argument 'size': ..." with the first error as its __cause__; a subclass of
// TypeError is wrapped in a plain one.
PyError argument_error(std::string_view parameter, PyError cause) {
  if (!cause.matches(PyExc_TypeError)) return cause;
  std::string text = "argument '" + std::string(parameter) + "': " + cause.message();
  Ref wrapped = PyError::lazy(PyExc_TypeError, std::move(text)).into_instance();
  Ref kept = std::move(cause).into_instance();
  // PyException_SetCause takes over the reference, hence the release.
  PyException_SetCause(wrapped.get(), kept.release());
  return PyError::from_instance(std::move(wrapped));
}

}  // namespace platform::python
