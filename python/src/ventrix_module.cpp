// windload._ventrix: Ventrix's simulator and event builder in-process. Their
// messages are captured and their fatal ends thrown (rt_failure.h), so the
// interpreter goes on after a rejected building.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <pthread.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver.h"
#include "emx_array.h"
#include "event_builder.h"
#include "event_text.h"
#include "json_bridge.h"
#include "output_file.h"
#include "realisations.h"
#include "record_loads.h"
#include "rt_failure.h"
#include "run_capture.h"
#include "site_model.h"
#include "study_stream.h"
#include "synthesis.h"
#include "windsim.h"

namespace py = pybind11;

namespace {

// The simulator's transform tables, random stream and stop check are each
// thread's own, so calls in different threads run side by side. The failure
// handlers are the process's; what they report goes to the call that the
// reporting thread is inside.
thread_local CapturedMessages* sink = nullptr;

// Ventrix's writer's: one EVENT file at a time.
std::mutex outputFiles;

// A run asks between its stages and every few frequencies. The count of
// questions, from every thread, lets a caller see that a run is under way.
std::atomic<unsigned long long> stopChecks{0};

// In the main thread, the only one that sees signals, a signal's Python
// handler runs here and what it raises ends the run.
bool signalArrived(void*) {
  ++stopChecks;
  py::gil_scoped_acquire held;
  return PyErr_CheckSignals() != 0;
}

// Any other thread's run goes on; it asks without taking the GIL.
bool counted(void*) {
  ++stopChecks;
  return false;
}

// The calling thread's stop check; with the GIL held.
StopCheck callersStopCheck() {
  const py::object mainThread = py::module_::import("threading").attr("main_thread")();
  const bool main = mainThread.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
  return StopCheck{main ? signalArrived : counted, nullptr};
}

void captureMessage(const char* message) {
  sink->emplace_back("stderr", message);
}

void throwRunEnded(int status) {
  throw RunEnded{status};
}

// The building and wind that the builder checked, and the records made of
// them. Its factors stay between records until the object is dropped.
class Records {
 public:
  Records(const EventInputs& inputs, char exposure, size_t factorBytes)
      : inputs_(inputs),
        heights_(static_cast<size_t>(inputs.numFloors), inputs.storyHeight),
        records_(exposure, inputs.windSpeed, inputs.dragCoefficient, inputs.width, heights_.data(),
                 inputs.numFloors, factorBytes) {}

  // ([arrays, ...] or None, [(stream, message)], ended) for one or two
  // seeds, made together; raises KeyboardInterrupt (or what a signal
  // handler raised) when a signal arrives during the records.
  py::tuple record(const std::vector<double>& seeds) {
    checkCount(seeds.size(), "seeds");
    return made(static_cast<int>(seeds.size()),
                [&](double* const* v, double* const* f, const StopCheck& stop) {
                  return records_.records(static_cast<int>(seeds.size()), seeds.data(), v, f, stop);
                });
  }

  // The same for one or two realisations of a study's stream: the normals of
  // (key, study seed, event, realisation) and the study's own synthesis.
  py::tuple streamRecord(uint32_t k0, uint32_t k1, uint32_t studySeed, uint32_t event,
                         const std::vector<uint32_t>& realisations) {
    checkCount(realisations.size(), "realisations");
    const int count = static_cast<int>(realisations.size());
    return made(count, [&](double* const* v, double* const* f, const StopCheck& stop) {
      const size_t variates = static_cast<size_t>(kNumSteps) * inputs_.numFloors;
      std::vector<std::vector<double>> draws(count, std::vector<double>(variates));
      const double* drawn[2];
      for (int i = 0; i < count; i++) {
        study_normals(StreamKey{k0, k1}, StreamPlace{studySeed, event, realisations[i]},
                      draws[i].data(), variates);
        drawn[i] = draws[i].data();
      }
      return records_.recordsFrom(count, drawn, v, f, Synthesis::fast, stop);
    });
  }

 private:
  static void checkCount(size_t count, const char* what) {
    if (count == 0 || count > 2) {
      throw py::value_error(std::string("one or two ") + what + " at a time");
    }
  }

  // The arrays of `count` records that make(velocity, forces, stop) fills,
  // with their pressure ranges; make returns false when the stop check
  // (the caller's thread's) stopped it.
  template <typename Make>
  py::tuple made(int count, const Make& make) {
    const py::ssize_t n = inputs_.numFloors;
    std::vector<py::array_t<double, py::array::f_style>> forces;
    std::vector<py::array_t<double, py::array::f_style>> velocity;
    std::vector<py::array_t<double, py::array::c_style>> ranges;
    double* f[2];
    double* v[2];
    double* range[2];
    for (int i = 0; i < count; i++) {
      forces.emplace_back(std::vector<py::ssize_t>{kNumSteps, n});
      velocity.emplace_back(std::vector<py::ssize_t>{kNumSteps, n});
      ranges.emplace_back(std::vector<py::ssize_t>{n, 2});
      f[i] = forces[i].mutable_data();
      v[i] = velocity[i].mutable_data();
      range[i] = ranges[i].mutable_data();
    }
    bool interrupted = false;
    const StopCheck stop = callersStopCheck();
    CapturedMessages messages;
    const bool ended = runCaptured(sink, messages, [&] {
      // One record at a time of these records, whatever the threads.
      std::lock_guard<std::mutex> recording(recording_);
      windsim_qz1_main_initialize();
      interrupted = !make(v, f, stop);
      windsim_qz1_main_terminate();
      if (interrupted) {
        return;
      }
      const double loadedArea = inputs_.storyHeight * inputs_.width;
      for (int i = 0; i < count; i++) {
        for (int32_t floor = 1; floor <= n; ++floor) {
          const PressureRange r = toFloorLoads(floor, loadedArea, f[i] + kNumSteps * (floor - 1));
          range[i][2 * (floor - 1)] = r.minimum;
          range[i][2 * (floor - 1) + 1] = r.maximum;
        }
      }
    });
    if (interrupted) {
      throw py::error_already_set();
    }
    if (ended) {
      return callOutcome(py::none(), messages, true);
    }
    py::list results;
    for (int i = 0; i < count; i++) {
      py::dict result;
      result["forces"] = forces[i];
      result["velocity"] = velocity[i];
      result["dt"] = kTimeStep;
      result["elevations"] = py::array_t<double>(n, records_.elevations());
      result["pressure_ranges"] = ranges[i];
      results.append(result);
    }
    return callOutcome(results, messages, false);
  }

 public:
  int keptFrequencies() const {
    return records_.keptFrequencies();
  }

 private:
  EventInputs inputs_;
  std::vector<double> heights_;  // inches
  std::mutex recording_;
  WindRecords records_;
};

// Outside the simulator's exposure table every site constant is 0 and every
// force NaN: such a category is refused before anything runs.
char exposureCategory(const std::string& exposure) {
  if (exposure.size() != 1 || exposure_constants(exposure[0]).b == 0.0) {
    throw py::value_error("exposure must be A, B, C or D, not " +
                          py::repr(py::str(exposure)).cast<std::string>());
  }
  return exposure[0];
}

// The unit name reaches the unit system as C text, which ends at a NUL.
void checkText(const char* argument, const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    throw py::value_error(std::string(argument) + " must not contain NUL characters, not " +
                          py::repr(py::str(text)).cast<std::string>());
  }
}

// One building and wind as the builder reads them.
struct CheckedValues {
  std::string units;
  BuildingValues building;
  WindValues wind;
};

CheckedValues checkedValues(long long stories, double height, double width,
                            const std::string& units, double windSpeed, double dragCoefficient) {
  checkText("units", units);
  CheckedValues values;
  values.units = units;
  values.building.stories = stories;
  values.building.height = height;
  values.building.width = width;
  values.wind.windSpeed = windSpeed;
  values.wind.dragCoefficient = dragCoefficient;
  return values;
}

// The builder's own typed checks of them, with its messages (inside
// runCaptured): false for an unknown unit, and an invalid value ends the run.
bool checkInputs(CheckedValues* values, EventInputs* inputs) {
  if (!lengthFactor(values->units.c_str(), &values->building.inchesPerUnit)) {
    return false;
  }
  checkEventInputs(values->building, values->wind, inputs);
  return true;
}

// (None, [(stream, message)], ended): what Ventrix writes of one building
// and wind before it simulates, and whether it ends there.
py::tuple check(long long stories, double height, double width, const std::string& units,
                double windSpeed, double dragCoefficient) {
  CheckedValues values = checkedValues(stories, height, width, units, windSpeed, dragCoefficient);
  bool passed = false;
  CapturedMessages messages;
  const bool ended = runCaptured(sink, messages, [&] {
    EventInputs inputs;
    passed = checkInputs(&values, &inputs);
  });
  // An event that cannot be built ends Ventrix's run.
  return callOutcome(py::none(), messages, ended || !passed);
}

// (Records or None, [(stream, message)], ended) for one building and wind,
// checked as check does.
py::tuple records(long long stories, double height, double width, const std::string& units,
                  double windSpeed, double dragCoefficient, const std::string& exposure,
                  size_t factorBytes) {
  CheckedValues values = checkedValues(stories, height, width, units, windSpeed, dragCoefficient);
  const char category = exposureCategory(exposure);
  std::unique_ptr<Records> made;
  bool built = false;
  CapturedMessages messages;
  bool ended = runCaptured(sink, messages, [&] {
    EventInputs inputs;
    built = checkInputs(&values, &inputs);
    if (built) {
      windsim_qz1_main_initialize();
      made.reset(new Records(inputs, category, factorBytes));
    }
  });
  ended = ended || !built;
  if (ended) {
    return callOutcome(py::none(), messages, true);
  }
  return callOutcome(py::cast(std::move(made)), messages, false);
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

// Checked as for records(), before the BIM document is read.
SimulatedWind chosenWind(const std::string& exposure, double seed) {
  return SimulatedWind{exposureCategory(exposure), seed};
}

// The EVENT document of a BIM document with every stochastic event simulated
// with wind; null with ended set where Ventrix ends.
struct BuiltEvent {
  JsonRef document;
  EventSeries series;
};

// Builds it with the simulations asking stop; false when it said so (the
// builder's own storage is freed on the way out).
bool buildAnswering(json_t* bimRoot, bool getRV, const SimulatedWind& wind, const StopCheck& stop,
                    BuiltEvent* built) {
  struct Asking {
    explicit Asking(const StopCheck& stop) {
      windsim_set_stop_check(stop);
    }
    ~Asking() {
      windsim_set_stop_check(StopCheck{});
    }
  } asking(stop);
  try {
    built->document.reset(buildEventDocument(bimRoot, getRV, wind, built->series));
  } catch (const WindsimStopped&) {
    return false;
  }
  return true;
}

py::tuple event(py::handle bim, bool getRV, const std::string& exposure, double seed) {
  const SimulatedWind wind = chosenWind(exposure, seed);
  JsonRef bimRoot = jsonFromPython(bim);
  BuiltEvent built;
  bool interrupted = false;
  const StopCheck stop = callersStopCheck();
  CapturedMessages messages;
  bool ended = runCaptured(sink, messages, [&] {
    interrupted = !buildAnswering(bimRoot.get(), getRV, wind, stop, &built);
  });
  if (interrupted) {
    throw py::error_already_set();
  }
  ended = ended || built.document == nullptr;
  std::unordered_map<const json_t*, const FloorSeries*> floors;
  py::object result =
      ended ? py::none() : pythonFromJson(built.document.get(), seriesLists(built.series, &floors));
  return callOutcome(result, messages, ended);
}

// Where a built event's text goes: the file at a path, or bytes returned.
struct EventTarget {
  explicit EventTarget(const py::object& path)
      : toFile(!path.is_none()), path(toFile ? path.cast<std::string>() : std::string()) {}
  bool toFile;
  std::string path;
  std::string text;
  int error = 0;
};

// Ventrix's text of built, by Ventrix's own writer.
void emitEvent(const BuiltEvent& built, EventTarget* target) {
  const OutputText produce = [&](json_dump_callback_t emit, void* data) {
    return dumpEventText(built.document.get(), built.series, emit, data);
  };
  if (target->toFile) {
    std::lock_guard<std::mutex> writing(outputFiles);
    target->error = writeOutputFile(target->path.c_str(), produce);
    return;
  }
  const auto append = [](const char* piece, size_t size, void* data) {
    static_cast<std::string*>(data)->append(piece, size);
    return 0;
  };
  if (!produce(append, &target->text)) {
    throw std::bad_alloc();
  }
}

py::tuple fileOutcome(const EventTarget& target, const CapturedMessages& messages, bool ended) {
  if (ended) {
    return callOutcome(py::none(), messages, true);
  }
  if (target.toFile) {
    return callOutcome(py::int_(target.error), messages, false);
  }
  return callOutcome(py::bytes(target.text), messages, false);
}

// (errno, [(stream, message)], ended), or the text as bytes in place of the
// errno when path is None: the EVENT file of event(), in Ventrix's text and
// written by Ventrix's own writer; errno 0 once it is written.
py::tuple eventFile(py::object path, py::handle bim, bool getRV, const std::string& exposure,
                    double seed) {
  const SimulatedWind wind = chosenWind(exposure, seed);
  EventTarget target(path);
  JsonRef bimRoot = jsonFromPython(bim);
  bool interrupted = false;
  const StopCheck stop = callersStopCheck();
  CapturedMessages messages;
  const bool ended = runCaptured(sink, messages, [&] {
    BuiltEvent built;
    if (!buildAnswering(bimRoot.get(), getRV, wind, stop, &built)) {
      interrupted = true;
      return;
    }
    if (built.document == nullptr) {
      throw RunEnded{-1};
    }
    emitEvent(built, &target);
  });
  if (interrupted) {
    throw py::error_already_set();
  }
  return fileOutcome(target, messages, ended);
}

using ColumnMajor = py::array_t<double, py::array::f_style | py::array::forcecast>;
using RowMajor = py::array_t<double, py::array::c_style | py::array::forcecast>;

void checkFinite(const char* name, const double* values, py::ssize_t count) {
  for (py::ssize_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) {
      throw py::value_error(std::string(name) + " must be finite");
    }
  }
}

// The same file with its one stochastic event's loads taken from a
// realisation (forces in kips, steps x floors; per floor its pressure
// range) instead of simulated again.
py::tuple eventFileWithLoads(py::object path, py::handle bim, const ColumnMajor& forces, double dt,
                             const RowMajor& ranges) {
  if (forces.ndim() != 2 || forces.shape(0) != kNumSteps || forces.shape(1) < 1 ||
      forces.shape(1) > INT32_MAX) {
    throw py::value_error("forces must have " + std::to_string(kNumSteps) +
                          " rows and a column per floor");
  }
  const py::ssize_t floors = forces.shape(1);
  if (ranges.ndim() != 2 || ranges.shape(0) != floors || ranges.shape(1) != 2) {
    throw py::value_error("pressure_ranges must have a row per floor and two columns");
  }
  checkFinite("forces", forces.data(), forces.size());
  checkFinite("pressure_ranges", ranges.data(), ranges.size());
  checkFinite("dt", &dt, 1);
  EventTarget target(path);
  JsonRef bimRoot = jsonFromPython(bim);
  const size_t stochastic = stochasticEventCount(bimRoot.get());
  if (stochastic != 1) {
    throw py::value_error("the BIM document must hold one stochastic event, not " +
                          std::to_string(stochastic));
  }
  std::vector<PressureRange> pressures(static_cast<size_t>(floors));
  for (py::ssize_t floor = 0; floor < floors; ++floor) {
    pressures[floor] = PressureRange{ranges.at(floor, 0), ranges.at(floor, 1)};
  }
  const FloorLoads loads{dt, forces.data(), pressures.data()};
  CapturedMessages messages;
  const bool ended = runCaptured(sink, messages, [&] {
    BuiltEvent built;
    built.document.reset(buildEventDocument(bimRoot.get(), false, static_cast<int32_t>(floors),
                                            loads, built.series));
    if (built.document == nullptr) {
      throw RunEnded{-1};
    }
    emitEvent(built, &target);
  });
  return fileOutcome(target, messages, ended);
}

// A record's loads (record_loads.h) from its floor forces, a float64 array of
// steps x floors in either layout, read where it lies: anything else is
// refused rather than copied. (peak |V|, rms V, largest V, peak |M|,
// largest M, largest |F|, [sigma per floor], [largest |F| per floor]).
py::tuple recordLoads(const py::object& forces, const py::object& elevations) {
  if (!py::array_t<double>::check_(forces)) {
    throw py::type_error("forces must be a numpy array of float64, not " +
                         py::repr(py::type::of(forces)).cast<std::string>());
  }
  const auto table = py::reinterpret_borrow<py::array>(forces);
  if (table.ndim() != 2 || table.shape(0) < 1 || table.shape(1) < 1 || table.shape(0) > INT_MAX ||
      table.shape(1) > INT_MAX) {
    throw py::value_error("forces must have a row per step and a column per floor");
  }
  const int steps = static_cast<int>(table.shape(0));
  const int floors = static_cast<int>(table.shape(1));
  const int flags = table.flags();
  if (!(flags & py::detail::npy_api::NPY_ARRAY_ALIGNED_) ||
      !(flags & (py::array::c_style | py::array::f_style))) {
    throw py::value_error("forces must be C- or Fortran-contiguous");
  }
  // A single step or floor is both; either layout reads it alike.
  const ForceLayout layout =
      (flags & py::array::f_style) ? ForceLayout::kColumnMajor : ForceLayout::kRowMajor;
  const RowMajor z = RowMajor::ensure(elevations);
  if (!z || z.ndim() != 1 || z.shape(0) != floors) {
    throw py::value_error("elevations must be " + std::to_string(floors) +
                          " numbers, one per floor");
  }
  RecordLoads loads;
  {
    py::gil_scoped_release released;
    loads = record_loads(static_cast<const double*>(table.data()), steps, floors, layout, z.data());
  }
  return py::make_tuple(loads.peak_base_shear, loads.rms_base_shear, loads.largest_base_shear,
                        loads.peak_moment, loads.largest_moment, loads.peak_floor_force,
                        loads.floor_sigma, loads.floor_peak);
}

}  // namespace

PYBIND11_MODULE(_ventrix, module) {
  module.doc() = "Ventrix's simulator and event builder in-process; use windload.simulate/event.";
  rt_setFailureHandlers(captureMessage, throwRunEnded);
  pthread_atfork(nullptr, nullptr, [] { renewInChild(outputFiles); });
  py::class_<Records>(module, "Records")
      .def("record", &Records::record, py::arg("seeds"),
           "([arrays, ...] or None, [(stream, message)], ended) for one or two seeds.")
      .def("stream_record", &Records::streamRecord, py::arg("k0"), py::arg("k1"),
           py::arg("study_seed"), py::arg("event"), py::arg("realisations"),
           "The same for one or two realisations of a study's counter-based stream.")
      .def_property_readonly("kept_frequencies", &Records::keptFrequencies);
  module.def(
      "signal_checks", [] { return stopChecks.load(); },
      "How often the runs so far, in every thread, have asked whether to stop.");
  module.def("records", &records, py::arg("stories"), py::arg("height"), py::arg("width"),
             py::arg("units"), py::arg("wind_speed"), py::arg("drag_coefficient"),
             py::arg("exposure"), py::arg("factor_bytes"),
             "(Records or None, [(stream, message)], ended) for one building and wind.");
  module.def("check", &check, py::arg("stories"), py::arg("height"), py::arg("width"),
             py::arg("units"), py::arg("wind_speed"), py::arg("drag_coefficient"),
             "(None, [(stream, message)], ended): Ventrix's checks alone, nothing simulated.");
  module.attr("STEPS") = kNumSteps;
  module.attr("FREQUENCIES") = kNumFrequencies;
  module.attr("DT") = kTimeStep;
  module.def("event", &event, py::arg("bim"), py::arg("get_rv"), py::arg("exposure"),
             py::arg("seed"),
             "(EVENT document or None, [(stream, message)], ended) for a BIM document.");
  module.def("event_file", &eventFile, py::arg("path"), py::arg("bim"), py::arg("get_rv"),
             py::arg("exposure"), py::arg("seed"),
             "(errno, or the text when path is None, [(stream, message)], ended).");
  module.def("event_file_with_loads", &eventFileWithLoads, py::arg("path"), py::arg("bim"),
             py::arg("forces"), py::arg("dt"), py::arg("pressure_ranges"),
             "event_file's outcome with the stochastic event's loads given, not simulated.");
  module.def("record_loads", &recordLoads, py::arg("forces"), py::arg("elevations"),
             "(peak |V|, rms V, largest V, peak |M|, largest M, largest |F|, [sigma], [peak]) "
             "of floor forces (float64, steps x floors) and the floors' elevations.");
}
