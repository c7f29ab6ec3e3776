// windload._response: a linear shear building's modes and its response to
// floor forces (building_response/), for windload.response. The C++ code
// keeps no state between calls: a Building is read-only once made, so calls
// run in any thread at once, each with the GIL released while it computes.
// std::invalid_argument raises ValueError with the C++ message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "building_modes.h"
#include "modal_response.h"
#include "shear_building.h"
#include "static_response.h"

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::forcecast>;

// Forcecast lets pybind11 convert other numeric input, such as integers, to double before this
// runs. The elements are copied one at a time through at(), which follows the array's stride, so a
// slice such as a[::2] comes out contiguous. NAME only labels the error. It touches a Python
// array, so it needs the GIL.
std::vector<double> values(const char* name, const Array& a) {
  if (a.ndim() != 1) {
    throw py::value_error(std::string(name) + " must be one-dimensional");
  }
  std::vector<double> v(a.shape(0));
  for (py::ssize_t k = 0; k < a.shape(0); k++) {
    v[k] = a.at(k);
  }
  return v;
}

py::array_t<double> array_of(const std::vector<double>& v) {
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// V holds step after step: the value of step s and floor k is v[s * floors + k]. With no base
// object given, pybind11 copies the data, so V may be freed once this returns.
py::array_t<double> rows_of(const std::vector<double>& v, int steps, int floors) {
  return py::array_t<double>(std::vector<py::ssize_t>{steps, floors}, v.data());
}

// The building with its modes, made once.
struct Building {
  // The modes are computed from this building in the constructor and not refreshed afterwards.
  // computed() passes both to the model, so they must go on describing the same structure.
  ShearBuilding building;
  BuildingModes modes;
};

// A view of forces (steps x floors, N) in the array's own layout; a layout
// whose strides are not whole doubles is copied first (into `held`).
ForceSeries series_of(const Array& forces, int floors, Array& held) {
  if (forces.ndim() != 2 || forces.shape(1) != floors) {
    throw py::value_error("forces must be (steps, " + std::to_string(floors) +
                          "): one column per floor");
  }
  // The step count is narrowed to int for ForceSeries below.
  if (forces.shape(0) > INT32_MAX) {
    throw py::value_error("forces have more steps than 2^31 - 1");
  }
  // This shares the caller's array rather than copying it. The returned series points into HELD's
  // data, so HELD must outlive it.
  held = forces;
  const py::ssize_t size = sizeof(double);
  // ForceSeries counts its strides in doubles, not bytes. A float64 field in packed 12-byte
  // records has a stride of 12, and 12 % 8 = 4, so it is copied to a C-ordered array.
  if (held.strides(0) % size != 0 || held.strides(1) % size != 0) {
    held = Array(py::array::ensure(forces, py::array::c_style));
  }
  // For 100 steps x 3 floors, a C-ordered array has byte strides 24 and 8, giving 3 and 1; a
  // Fortran-ordered one has 8 and 800, giving 1 and 100.
  return ForceSeries{held.data(), static_cast<int>(held.shape(0)), floors, held.strides(0) / size,
                     held.strides(1) / size};
}

// None gives nullopt, which computed() turns into a null pointer. A mean that is given must match
// the floor count, because only its bare pointer is passed on, without a length.
std::optional<std::vector<double>> mean_of(const std::optional<Array>& mean, int floors) {
  if (!mean) {
    return std::nullopt;
  }
  std::vector<double> v = values("mean_forces", *mean);
  if (static_cast<int>(v.size()) != floors) {
    throw py::value_error("mean_forces must hold one force per floor (" + std::to_string(floors) +
                          ")");
  }
  return v;
}

// compute(model, series, mean or nullptr) over the floor forces, with the GIL
// released while it runs.
template <typename Compute>
auto computed(const Building& b, const Array& forces, double dt, const std::optional<Array>& mean,
              const Compute& compute) {
  // Declared before the GIL release, so it is destroyed after the GIL is taken back: dropping an
  // array reference without the GIL is not allowed.
  Array held;
  const ForceSeries series = series_of(forces, b.modes.floors, held);
  const std::optional<std::vector<double>> m = mean_of(mean, b.modes.floors);
  // The checks above read Python arrays and may throw Python errors, so they come first. From here
  // on only plain C++ data may be used, and COMPUTE must not touch Python objects.
  py::gil_scoped_release unlocked;
  const ResponseModel model = response_model(b.building, b.modes, dt);
  return compute(model, series, m ? m->data() : nullptr);
}

py::dict history(const Building& b, const Array& forces, double dt,
                 const std::optional<Array>& mean) {
  // The result is plain vectors. The GIL is held again once computed() returns, so the dict and
  // arrays can be built here.
  const ResponseHistory h = computed(b, forces, dt, mean, response_history);
  const int n = b.modes.floors;
  py::dict d;
  d["displacement"] = rows_of(h.displacement, h.steps, n);
  d["drift"] = rows_of(h.drift, h.steps, n);
  d["acceleration"] = rows_of(h.acceleration, h.steps, n);
  return d;
}

py::dict peaks(const Building& b, const Array& forces, double dt,
               const std::optional<Array>& mean) {
  const ResponsePeaks p = computed(b, forces, dt, mean, response_peaks);
  py::dict d;
  d["displacement"] = array_of(p.displacement);
  d["drift"] = array_of(p.drift);
  d["acceleration"] = array_of(p.acceleration);
  return d;
}

}  // namespace

PYBIND11_MODULE(_response, module) {
  module.doc() = "A linear shear building's modes and its response to floor forces.";

  module.def(
      "shear_building",
      [](const Array& heights, double period, double damping, const Array& masses) {
        // Only the stiffnesses go back to Python, not the ShearBuilding itself.
        const ShearBuilding b = shear_building(values("story_heights", heights), period, damping,
                                               values("floor_masses", masses));
        return array_of(b.stiffness);
      },
      py::arg("story_heights"), py::arg("period"), py::arg("damping"), py::arg("floor_masses"),
      "The story stiffnesses (N/m) of the shear building whose first period is PERIOD (s): "
      "each proportional to the mass the story carries over its height. FLOOR_MASSES: one "
      "per floor or one for all (kg). ValueError names a value that is refused.");

  py::class_<Building>(module, "Building")
      .def(py::init([](const Array& masses, const Array& stiffness, const Array& heights,
                       double damping) {
             Building b;
             b.building.mass = values("floor_masses", masses);
             b.building.stiffness = values("story_stiffness", stiffness);
             b.building.story_height = values("story_heights", heights);
             b.building.damping = damping;
             // Reads the fields set above, so it has to come last.
             b.modes = building_modes(b.building);
             return b;
           }),
           py::arg("floor_masses"), py::arg("story_stiffness"), py::arg("story_heights"),
           py::arg("damping"))
      .def_property_readonly(
          "omega", [](const Building& b) { return array_of(b.modes.omega); },
          "Circular frequencies of the modes, rad/s, ascending.")
      .def_property_readonly(
          "shapes",
          [](const Building& b) {
            // Stored mode after mode: as (modes, floors) rows, transposed.
            const int n = b.modes.floors;
            // Mode j's value at floor i is stored at j * n + i; with n = 3, element 3 is mode 1 at
            // floor 0 and ends up at [0, 1]. The transpose is only a view, and the copy makes it
            // an array of its own.
            return rows_of(b.modes.shape, n, n).attr("T").attr("copy")();
          },
          "Mass-normalised mode shapes, (floors, modes): column j is mode j.")
      .def("history", &history, py::arg("forces"), py::arg("dt"), py::arg("mean_forces"),
           "Displacement, drift and acceleration, (steps, floors) each.")
      .def("peaks", &peaks, py::arg("forces"), py::arg("dt"), py::arg("mean_forces"),
           "Per floor the largest magnitude of displacement, drift and acceleration.")
      .def(
          "static",
          [](const Building& b, const Array& forces) {
            // An Array converts to an engaged optional, so the dereference is always valid here;
            // the call is used for its copy and its length check.
            const std::vector<double> f = *mean_of(forces, b.modes.floors);
            const StaticResponse s = static_response(b.building, f.data());
            py::dict d;
            d["displacement"] = array_of(s.displacement);
            d["drift"] = array_of(s.drift);
            return d;
          },
          py::arg("forces"), "Displacement and drift of constant floor forces, K^-1 F.");
}
