// windload._reals: the reals of a JSON list's text ("1.5, -0.25, 3e-05") as
// float64, each correctly rounded (std::from_chars), so equal bit for bit to
// what Python's json module reads. Only reals in JSON's own grammar (with a
// fraction or an exponent, as the EVENT text writes them), separated by ", ",
// are accepted; any other text raises ValueError and the caller reads it
// another way.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <charconv>
#include <cstddef>
#include <system_error>

namespace py = pybind11;

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// End of the one or more digits at `p`, or nullptr when there is none.
const char* digitsEnd(const char* p, const char* end) {
  if (p == end || !isDigit(*p))
    return nullptr;
  while (p < end && isDigit(*p))
    ++p;
  return p;
}

// End of the JSON real (a number with a fraction or an exponent) that starts
// at `p`, or nullptr when none does. An integer is refused: json reads it as
// an int, whose float differs for "-0".
const char* realEnd(const char* p, const char* end) {
  if (p < end && *p == '-')
    ++p;
  const char* integerEnd = digitsEnd(p, end);
  if (integerEnd == nullptr || (*p == '0' && integerEnd - p > 1))
    return nullptr;
  p = integerEnd;
  bool real = false;
  if (p < end && *p == '.') {
    p = digitsEnd(p + 1, end);
    if (p == nullptr)
      return nullptr;
    real = true;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-'))
      ++p;
    p = digitsEnd(p, end);
    if (p == nullptr)
      return nullptr;
    real = true;
  }
  return real ? p : nullptr;
}

// Converts the numbers of [p, end) into out (room for `count` values);
// false when the text is not `count` numbers separated by ", ".
bool convert(const char* p, const char* end, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      if (end - p < 2 || p[0] != ',' || p[1] != ' ')
        return false;
      p += 2;
    }
    const char* last = realEnd(p, end);
    if (last == nullptr)
      return false;
    const std::from_chars_result read = std::from_chars(p, last, out[i]);
    if (read.ec != std::errc() || read.ptr != last)
      return false;
    p = last;
  }
  return p == end;
}

py::array_t<double> reals(const py::str& text) {
  Py_ssize_t size = 0;
  const char* begin = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (begin == nullptr)
    throw py::error_already_set();
  const char* end = begin + size;
  std::size_t count = 0;
  if (size > 0) {
    count = 1;
    for (const char* p = begin; p < end; ++p)
      count += *p == ',';
  }
  py::array_t<double> values(static_cast<py::ssize_t>(count));
  double* out = values.mutable_data();
  bool whole;
  {
    py::gil_scoped_release unlocked;  // the str and the array stay referenced
    whole = convert(begin, end, out, count);
  }
  if (!whole)
    throw py::value_error("not a list of JSON reals separated by \", \"");
  return values;
}

}  // namespace

PYBIND11_MODULE(_reals, module) {
  module.doc() = "Exact conversion of a JSON number list's text to float64.";
  module.def("reals", &reals, py::arg("text"),
             "The reals of TEXT (\"1.5, -2.0, 3e-05\", no brackets) as a float64 array, "
             "each read as Python's json module reads it; ValueError for any other text "
             "(integers too).");
}
