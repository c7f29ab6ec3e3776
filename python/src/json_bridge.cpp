/*
 * Converts documents between Python objects and jansson values by walking them recursively. Each
 * direction has one entry function that chooses by type and hands containers to helpers, which
 * call it again for their members. New jansson values are held by a JsonRef until a container
 * takes them over, so an exception partway releases what was built. Failures leave as C++
 * exceptions.
 */
#include "json_bridge.h"

#include <cstdint>
#include <string>

namespace py = pybind11;

namespace {

// Deeply nested input must end in RecursionError, not in a crashed stack.
struct RecursionGuard {
  // When entering fails the constructor throws and the destructor does not run, so each leave
  // matches a successful enter.
  explicit RecursionGuard(const char* where) {
    if (Py_EnterRecursiveCall(where) != 0) {
      throw py::error_already_set();
    }
  }
  ~RecursionGuard() {
    Py_LeaveRecursiveCall();
  }
};

// Takes over the caller's reference and treats null as a failed allocation. It suits only calls
// for which null can mean nothing else.
JsonRef require(json_t* value) {
  if (value == nullptr) {
    throw std::bad_alloc();
  }
  return JsonRef(value);
}

// The programs read their text as C strings, which end at the first NUL: a
// name with one would silently stand for its beginning, and their JSON
// reader refuses "\u0000" in a file.
std::string utf8(py::handle text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  // Text with a lone surrogate has no UTF-8 form and ends here with Python's own error.
  if (data == nullptr) {
    throw py::error_already_set();
  }
  std::string bytes(data, static_cast<size_t>(size));
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error("JSON text must not contain NUL characters, not " +
                          py::repr(text).cast<std::string>());
  }
  return bytes;
}

// numpy's scalars: its integers are numbers.Integral, its floats
// numbers.Real, and its bool neither.
bool isInstance(py::handle value, const char* abstractType) {
  return py::isinstance(value, py::module_::import("numbers").attr(abstractType));
}

JsonRef integerFromPython(py::handle value) {
  int overflow = 0;
  // On overflow the call returns -1 without setting an exception, so the flag is checked first;
  // 2**63 is the smallest positive int refused.
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow != 0) {
    throw py::value_error("int " + py::repr(value).cast<std::string>() +
                          " does not fit in a JSON integer (64 bits)");
  }
  // -1 is also a valid number, and only a pending exception marks it as an error.
  if (number == -1 && PyErr_Occurred()) {
    throw py::error_already_set();
  }
  return require(json_integer(number));
}

JsonRef indexFromPython(py::handle value) {
  // Returns a new reference to a real int, which reinterpret_steal below takes over.
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) {
    throw py::error_already_set();
  }
  return integerFromPython(py::reinterpret_steal<py::object>(index));
}

// Expects a Python float, since a conversion error from PyFloat_AsDouble is not looked for.
JsonRef realFromPython(py::handle value) {
  const double number = PyFloat_AsDouble(value.ptr());
  json_t* real = json_real(number);
  // jansson returns null both for NaN or infinity and for lack of memory; testing the number tells
  // the two apart.
  if (real == nullptr) {
    if (!std::isfinite(number)) {
      throw py::value_error("JSON has no " + py::repr(value).cast<std::string>());
    }
    throw std::bad_alloc();
  }
  return JsonRef(real);
}

JsonRef objectFromPython(py::handle value) {
  RecursionGuard guard(" in a JSON object");
  JsonRef object = require(json_object());
  for (auto item : py::reinterpret_borrow<py::dict>(value)) {
    if (!PyUnicode_Check(item.first.ptr())) {
      throw py::type_error("JSON object keys must be str, not " +
                           std::string(Py_TYPE(item.first.ptr())->tp_name));
    }
    const std::string key = utf8(item.first);
    JsonRef member = jsonFromPython(item.second);
    // The call takes over the member's reference even when it fails, so release is right in both
    // cases and nothing is freed twice.
    if (json_object_setn_new(object.get(), key.data(), key.size(), member.release()) != 0) {
      throw std::bad_alloc();
    }
  }
  return object;
}

JsonRef arrayFromPython(py::handle value) {
  RecursionGuard guard(" in a JSON array");
  JsonRef array = require(json_array());
  py::sequence items = py::reinterpret_borrow<py::sequence>(value);
  for (py::handle item : items) {
    JsonRef element = jsonFromPython(item);
    // As with objects, the reference passes to the call whether or not it succeeds.
    if (json_array_append_new(array.get(), element.release()) != 0) {
      throw std::bad_alloc();
    }
  }
  return array;
}

py::object objectToPython(const json_t* object, const StandIn& standIn) {
  RecursionGuard guard(" in a JSON object");
  py::dict dict;
  const char* key = nullptr;
  size_t keyLength = 0;
  json_t* member = nullptr;
  // The library's iteration macros take a non-const object; nothing is changed.
  json_t* mutableObject = const_cast<json_t*>(object);
  json_object_keylen_foreach(mutableObject, key, keyLength, member) {
    dict[py::str(key, keyLength)] = pythonFromJson(member, standIn);
  }
  return std::move(dict);
}

py::object arrayToPython(const json_t* array, const StandIn& standIn) {
  RecursionGuard guard(" in a JSON array");
  const size_t size = json_array_size(array);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(size));
  if (list == nullptr) {
    throw py::error_already_set();
  }
  // Owns the list while it is being filled. If a nested conversion throws, the list is released
  // with its remaining slots still null, which Python allows.
  py::object owned = py::reinterpret_steal<py::object>(list);
  for (size_t i = 0; i < size; ++i) {
    // The macro steals the reference, hence the release.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i),
                    pythonFromJson(json_array_get(array, i), standIn).release().ptr());
  }
  return owned;
}

}  // namespace

JsonRef jsonFromPython(py::handle value) {
  PyObject* p = value.ptr();
  if (p == Py_None) {
    return require(json_null());
  }
  // Must precede the int check: bool is a subclass of int, so True would otherwise become 1.
  if (PyBool_Check(p)) {
    return require(p == Py_True ? json_true() : json_false());
  }
  if (PyLong_Check(p)) {
    return integerFromPython(value);
  }
  if (PyFloat_Check(p)) {
    return realFromPython(value);
  }
  if (PyUnicode_Check(p)) {
    const std::string text = utf8(value);
    // jansson also returns null for invalid UTF-8, but Python's encoder has already produced valid
    // text, so null here means no memory.
    return require(json_stringn(text.data(), text.size()));
  }
  if (PyDict_Check(p)) {
    return objectFromPython(value);
  }
  if (PyList_Check(p) || PyTuple_Check(p)) {
    return arrayFromPython(value);
  }
  // Integral comes before Real because each Integral is also a Real, and a numpy integer would
  // otherwise turn into a float. These slower checks run only after the built-in types have been
  // ruled out.
  if (isInstance(value, "Integral")) {
    return indexFromPython(value);
  }
  if (isInstance(value, "Real")) {
    return realFromPython(py::float_(py::reinterpret_borrow<py::object>(value)));
  }
  throw py::type_error("a " + std::string(Py_TYPE(p)->tp_name) + " has no JSON form");
}

py::object pythonFromJson(const json_t* value, const StandIn& standIn) {
  if (standIn) {
    py::object replaced = standIn(value);
    if (replaced) {
      return replaced;
    }
  }
  switch (json_typeof(value)) {
    case JSON_OBJECT:
      return objectToPython(value, standIn);
    case JSON_ARRAY:
      return arrayToPython(value, standIn);
    case JSON_STRING:
      return py::str(json_string_value(value), json_string_length(value));
    case JSON_INTEGER:
      return py::int_(static_cast<long long>(json_integer_value(value)));
    case JSON_REAL:
      return py::float_(json_real_value(value));
    case JSON_TRUE:
      return py::bool_(true);
    case JSON_FALSE:
      return py::bool_(false);
    case JSON_NULL:
    default:
      return py::none();
  }
}
