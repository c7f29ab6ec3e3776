// Documents crossing between Python and the programs' code: Python's JSON
// values (dict, list, str, int, float, bool, None) as jansson values and
// back. Both extensions hold their documents this way.
#pragma once

#include <jansson.h>
#include <pybind11/pybind11.h>

#include <functional>
#include <memory>

struct JsonRelease {
  void operator()(json_t* value) const {
    json_decref(value);
  }
};
// Owns one reference.
using JsonRef = std::unique_ptr<json_t, JsonRelease>;

// What json.dumps would accept, with jansson's limits: keys must be str,
// ints must fit in 64 bits, floats must be finite, text must hold no NUL
// (TypeError or ValueError otherwise). Dicts keep their order, tuples read
// as lists, other integers (numbers.Integral, numpy's) as ints and other
// reals (numbers.Real) as floats. Call with the GIL.
JsonRef jsonFromPython(pybind11::handle value);

// Gives the Python form of the values a document value stands for (the
// force series Ventrix keeps beside its document, event_generator's
// force_series.h), or a null object for a value that stands for nothing.
using StandIn = std::function<pybind11::object(const json_t*)>;

// The plain Python form of a document (dict, list, str, int, float, bool,
// None), with what standIn gives wherever it gives something. Call with the
// GIL.
pybind11::object pythonFromJson(const json_t* value, const StandIn& standIn = StandIn());
