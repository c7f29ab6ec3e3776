// windload._ventrix: Ventrix's simulator and event builder in-process. Their
// messages are captured and their fatal ends thrown (rt_failure.h), so the
// interpreter goes on after a rejected building.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver.h"
#include "emx_array.h"
#include "event_builder.h"
#include "json_bridge.h"
#include "rt_failure.h"
#include "run_capture.h"
#include "site_model.h"
#include "windsim.h"

namespace py = pybind11;

namespace {

// The simulator's transform tables and random stream, and the failure
// handlers, are process-wide: one run at a time.
std::mutex runLock;
CapturedMessages* sink = nullptr;

void captureMessage(const char* message) {
  sink->emplace_back("stderr", message);
}

void throwRunEnded(int status) {
  throw RunEnded{status};
}

// Owns an array the numerical code made; released also when a fatal end
// unwinds through the run.
struct EmxOwner {
  emxArray_real_T* array = nullptr;
  EmxOwner() = default;
  explicit EmxOwner(emxArray_real_T* made) : array(made) {}
  EmxOwner(const EmxOwner&) = delete;
  EmxOwner& operator=(const EmxOwner&) = delete;
  ~EmxOwner() {
    if (array != nullptr) {
      emxDestroyArray_real_T(array);
    }
  }
};

// A numpy array over the vector's storage, which it keeps alive.
py::array_t<double> numpyArray(std::vector<double>&& values, std::vector<py::ssize_t> shape,
                               bool columnMajor) {
  auto* owned = new std::vector<double>(std::move(values));
  py::capsule release(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t stride = sizeof(double);
  for (size_t i = 0; i < shape.size(); ++i) {
    const size_t axis = columnMajor ? i : shape.size() - 1 - i;
    strides[axis] = stride;
    stride *= shape[axis];
  }
  return py::array_t<double>(shape, strides, owned->data(), release);
}

struct SimulationOutput {
  std::vector<double> forces;  // kips, 6000 per floor, floor after floor
  std::vector<double> velocity;
  std::vector<double> elevations;
  std::vector<double> pressureRanges;  // minimum, maximum per floor
  double dT = 0.0;
};

std::vector<double> copyOf(const emxArray_real_T* array, size_t count) {
  return std::vector<double>(array->data, array->data + count);
}

// The builder's reading, checks and force conversion around one simulation
// with the caller's exposure category and seed.
bool simulateBuilding(json_t* bim, json_t* windEvent, char exposure, double seed,
                      SimulationOutput* output) {
  EventInputs inputs;
  if (!readEventInputs(bim, windEvent, false, &inputs)) {
    return false;
  }
  const int32_t n = inputs.numFloors;
  EmxOwner forces;
  EmxOwner velocity;
  emxInitArray_real_T(&forces.array, 2);
  emxInitArray_real_T(&velocity.array, 2);
  windsim_qz1_main_initialize();
  EmxOwner storyHeights(emxCreate_real_T(1, n));
  for (int32_t floor = 0; floor < n; ++floor) {
    storyHeights.array->data[floor] = inputs.storyHeight;
  }
  windsim_qz1_main(exposure, inputs.windSpeed, inputs.dragCoefficient, inputs.width,
                   storyHeights.array, seed, velocity.array, forces.array, &output->dT);
  windsim_qz1_main_terminate();

  const size_t count = static_cast<size_t>(kNumSteps) * static_cast<size_t>(n);
  output->velocity = copyOf(velocity.array, count);
  // storyHeights now holds metres; the elevations are the simulator's own.
  EmxOwner elevations;
  emxInitArray_real_T(&elevations.array, 2);
  floor_elevations(storyHeights.array, elevations.array);
  output->elevations = copyOf(elevations.array, static_cast<size_t>(n));

  const double loadedArea = inputs.storyHeight * inputs.width;
  output->pressureRanges.resize(2 * static_cast<size_t>(n));
  for (int32_t floor = 1; floor <= n; ++floor) {
    const PressureRange range =
        toFloorLoads(floor, loadedArea, forces.array->data + kNumSteps * (floor - 1));
    output->pressureRanges[2 * (floor - 1)] = range.minimum;
    output->pressureRanges[2 * (floor - 1) + 1] = range.maximum;
  }
  output->forces = copyOf(forces.array, count);
  return true;
}

json_t* made(json_t* value) {
  if (value == nullptr) {
    throw std::bad_alloc();
  }
  return value;
}

void setMember(json_t* object, const char* key, json_t* value) {
  if (json_object_set_new(object, key, made(value)) != 0) {
    throw std::bad_alloc();
  }
}

// The BIM document and stochastic event from which Ventrix would build the
// building's event.
std::pair<JsonRef, JsonRef> buildingDocuments(long long stories, double height, double width,
                                              const std::string& units, double windSpeed,
                                              double dragCoefficient, const std::string& exposure,
                                              double seed) {
  JsonRef bim(made(json_object()));
  json_t* general = json_object();
  setMember(bim.get(), "GeneralInformation", general);
  json_t* lengthUnit = json_object();
  setMember(general, "units", lengthUnit);
  setMember(lengthUnit, "length", json_stringn(units.data(), units.size()));
  setMember(general, "height", json_real(height));
  setMember(general, "width", json_real(width));
  setMember(general, "stories", json_integer(stories));

  JsonRef windEvent(made(json_object()));
  setMember(windEvent.get(), "windSpeed", json_real(windSpeed));
  setMember(windEvent.get(), "exposureCategory", json_stringn(exposure.data(), exposure.size()));
  setMember(windEvent.get(), "dragCoefficient", json_real(dragCoefficient));
  setMember(windEvent.get(), "seed", json_real(seed));
  return {std::move(bim), std::move(windEvent)};
}

py::tuple simulate(long long stories, double height, double width, const std::string& units,
                   double windSpeed, double dragCoefficient, const std::string& exposure,
                   double seed) {
  if (exposure.size() != 1) {
    throw py::value_error("exposure must be one character");
  }
  auto documents =
      buildingDocuments(stories, height, width, units, windSpeed, dragCoefficient, exposure, seed);
  SimulationOutput output;
  bool built = false;
  CapturedMessages messages;
  bool ended = runLocked(runLock, sink, messages, [&] {
    built =
        simulateBuilding(documents.first.get(), documents.second.get(), exposure[0], seed, &output);
  });
  // An event that cannot be built ends Ventrix's run.
  ended = ended || !built;
  if (ended) {
    return callOutcome(py::none(), messages, true);
  }
  const auto n = static_cast<py::ssize_t>(output.elevations.size());
  py::dict result;
  result["forces"] = numpyArray(std::move(output.forces), {kNumSteps, n}, true);
  result["velocity"] = numpyArray(std::move(output.velocity), {kNumSteps, n}, true);
  result["dt"] = output.dT;
  result["elevations"] = numpyArray(std::move(output.elevations), {n}, true);
  result["pressure_ranges"] = numpyArray(std::move(output.pressureRanges), {n, 2}, false);
  return callOutcome(result, messages, false);
}

// Each floor's "data" in the document stands for its series of kips.
StandIn seriesLists(const EventSeries& series,
                    std::unordered_map<const json_t*, const FloorSeries*>* floors) {
  for (const FloorSeries& floor : series) {
    (*floors)[floor.data] = &floor;
  }
  return [floors](const json_t* value) -> py::object {
    if (!json_is_array(value) || json_array_size(value) != 0) {
      return py::object();
    }
    const auto found = floors->find(value);
    if (found == floors->end()) {
      return py::object();
    }
    py::list kips(found->second->kips.size());
    for (size_t step = 0; step < found->second->kips.size(); ++step) {
      kips[step] = py::float_(found->second->kips[step]);
    }
    return std::move(kips);
  };
}

py::tuple event(py::handle bim, bool getRV) {
  JsonRef bimRoot = jsonFromPython(bim);
  JsonRef document;
  EventSeries series;
  CapturedMessages messages;
  bool ended = runLocked(runLock, sink, messages,
                         [&] { document.reset(buildEventDocument(bimRoot.get(), getRV, series)); });
  ended = ended || document == nullptr;
  std::unordered_map<const json_t*, const FloorSeries*> floors;
  py::object result =
      ended ? py::none() : pythonFromJson(document.get(), seriesLists(series, &floors));
  return callOutcome(result, messages, ended);
}

}  // namespace

PYBIND11_MODULE(_ventrix, module) {
  module.doc() = "Ventrix's simulator and event builder in-process; use windload.simulate/event.";
  rt_setFailureHandlers(captureMessage, throwRunEnded);
  module.def("simulate", &simulate, py::arg("stories"), py::arg("height"), py::arg("width"),
             py::arg("units"), py::arg("wind_speed"), py::arg("drag_coefficient"),
             py::arg("exposure"), py::arg("seed"),
             "(arrays or None, [(stream, message)], ended) for one building.");
  module.def("event", &event, py::arg("bim"), py::arg("get_rv"),
             "(EVENT document or None, [(stream, message)], ended) for a BIM document.");
}
