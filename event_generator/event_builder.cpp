#include "event_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "emx_array.h"
#include "json_checked.h"
#include "rt_failure.h"
#include "units.h"
#include "windsim.h"

namespace {

constexpr int32_t kNumSteps = 6000;
constexpr double kNewtonsPerKip = 4448.22;
// The forces array is indexed with 32-bit integers: 6000 steps times this
// many floors is the last count below 2^31.
constexpr int32_t kMaxFloors = 357913;
// The builder simulates every event at the same site and with the same
// random stream, whatever the event asks for.
constexpr char kExposureCategory = 'C';
constexpr double kSeed = 50.0;
constexpr double kRandomVariableWindSpeed = 100.0;
constexpr double kRandomVariableDragCoefficient = 1.0;

int reportMissing(const char* message) {
  rt_reportMessage("%s", message);
  return -1;
}

[[noreturn]] void failInvalid(const char* message) {
  rt_reportMessage("%s", message);
  rt_endRun(-1);
}

// jansson cannot hold a NaN or an infinity; rather than lose the element,
// the run stops before any output file is opened.
[[noreturn]] void failNotFinite(int32_t floor) {
  rt_reportMessage("ERROR floor %d: force or pressure not finite, inputs out of range\n",
                   static_cast<int>(floor));
  rt_endRun(-1);
}

json_t* makeRange(double minimum, double maximum) {
  json_t* range = json_array();
  appendElement(range, json_real(minimum));
  appendElement(range, json_real(maximum));
  return range;
}

json_t* makePattern(const char* name) {
  json_t* pattern = json_object();
  setMember(pattern, "name", json_string(name));
  setMember(pattern, "timeSeries", json_string(name));
  setMember(pattern, "type", json_string("WindFloorLoad"));
  setMember(pattern, "floor", json_string(name));
  setMember(pattern, "dof", json_integer(1));
  return pattern;
}

json_t* makeUnits() {
  json_t* units = json_object();
  setMember(units, "force", json_string("kips"));
  setMember(units, "length", json_string("in"));
  setMember(units, "time", json_string("sec"));
  return units;
}

struct FloorLists {
  json_t* timeSeries;
  json_t* patterns;
  json_t* pressures;
};

// newtons holds the floor's 6000 forces in step order.
void addFloor(int32_t floor, const double* newtons, double dT, double loadedArea,
              const FloorLists& lists) {
  char name[16];
  std::snprintf(name, sizeof name, "%d", static_cast<int>(floor));

  json_t* series = json_object();
  setMember(series, "name", json_string(name));
  setMember(series, "dT", json_real(dT));
  setMember(series, "type", json_string("Value"));

  // The range starts at 0, not at the first value, so that it always
  // holds 0.
  double minimum = 0.0;
  double maximum = 0.0;
  json_t* data = json_array();
  for (int32_t step = 0; step < kNumSteps; ++step) {
    const double force = newtons[step] / kNewtonsPerKip;
    const double pressure = force / loadedArea;
    if (!std::isfinite(force) || !std::isfinite(pressure)) {
      failNotFinite(floor);
    }
    if (pressure > maximum) {
      maximum = pressure;
    }
    if (pressure < minimum) {
      minimum = pressure;
    }
    appendElement(data, json_real(force));
  }
  setMember(series, "data", data);

  json_t* pressure = json_object();
  setMember(pressure, "pressure", makeRange(minimum, maximum));
  setMember(pressure, "story", json_string(name));
  appendElement(lists.pressures, pressure);
  appendElement(lists.timeSeries, series);
  appendElement(lists.patterns, makePattern(name));
}

}  // namespace

int addEvent(json_t* input, json_t* currentEvent, json_t* outputEvent, bool getRV) {
  json_t* generalInformation = json_object_get(input, "GeneralInformation");
  if (generalInformation == nullptr) {
    return reportMissing("ERROR no GeneralInformation in input\n");
  }
  json_t* units = json_object_get(generalInformation, "units");
  json_t* lengthName = json_object_get(units, "length");
  if (lengthName == nullptr) {
    return reportMissing("ERROR no Length Units in GeneralInformation\n");
  }

  // A length member that is not a string reaches the parser as no name.
  Units::UnitSystem bimUnits;
  Units::UnitSystem inchUnits;
  bimUnits.lengthUnit = Units::ParseLengthUnit(json_string_value(lengthName));
  inchUnits.lengthUnit = Units::ParseLengthUnit("in");
  const double inchesPerUnit = Units::GetLengthFactor(bimUnits, inchUnits);

  json_t* height = json_object_get(generalInformation, "height");
  json_t* width = json_object_get(generalInformation, "width");
  json_t* stories = json_object_get(generalInformation, "stories");
  if (height == nullptr || width == nullptr || stories == nullptr) {
    return reportMissing(
        "ERROR missing Information from GeneralInformation (height, width, stories all neeed)\n");
  }
  json_t* windSpeedMember = json_object_get(currentEvent, "windSpeed");
  json_t* exposureMember = json_object_get(currentEvent, "exposureCategory");
  json_t* dragMember = json_object_get(currentEvent, "dragCoefficient");
  json_t* seedMember = json_object_get(currentEvent, "seed");
  if (windSpeedMember == nullptr || exposureMember == nullptr || dragMember == nullptr ||
      seedMember == nullptr) {
    return reportMissing(
        "ERROR missing Information from Event (windSpeed, exposureCategory, dragCoefficient, seed "
        "all neeed)\n");
  }

  // Only the low 32 bits of the story count are kept.
  const int32_t numFloors = static_cast<int32_t>(json_integer_value(stories));
  const double heightInches = json_number_value(height) * inchesPerUnit;
  const double widthInches = json_number_value(width) * inchesPerUnit;
  if (!(numFloors > 0)) {
    failInvalid("Invalid numFloors must be greater than 0\n");
  }
  if (numFloors > kMaxFloors) {
    failInvalid("Invalid numFloors must not be greater than 357913\n");
  }
  if (!(heightInches > 0.0) || !(widthInches > 0.0)) {
    failInvalid("Invalid height or width, both must be greater than 0\n");
  }
  // Every story has the same height, so one value stands for the sequence.
  const double storyHeight = heightInches / numFloors;

  rt_reportMessage("ZRB - to deal with seed and exposure condition\n");
  double windSpeed = kRandomVariableWindSpeed;
  double dragCoefficient = kRandomVariableDragCoefficient;
  if (!getRV) {
    dragCoefficient = json_number_value(dragMember);
    windSpeed = json_number_value(windSpeedMember);
    if (!(windSpeed > 0.0)) {
      failInvalid("Invalid windSpeed, must be greater than 0\n");
    }
    if (!(dragCoefficient > 0.0)) {
      failInvalid("Invalid drag coefficient, must be greater than 0");
    }
  }

  emxArray_real_T* forces = nullptr;
  emxArray_real_T* velocity = nullptr;
  emxInitArray_real_T(&forces, 2);
  emxInitArray_real_T(&velocity, 2);
  windsim_qz1_main_initialize();
  emxArray_real_T* storyHeights = emxCreate_real_T(1, numFloors);
  for (int32_t floor = 0; floor < numFloors; ++floor) {
    storyHeights->data[floor] = storyHeight;
  }
  double dT = 0.0;
  windsim_qz1_main(kExposureCategory, windSpeed, dragCoefficient, widthInches, storyHeights, kSeed,
                   velocity, forces, &dT);
  // Nothing reads the velocities; their storage can go before the event's
  // values take up about five times as much.
  emxDestroyArray_real_T(velocity);

  FloorLists lists;
  lists.timeSeries = json_array();
  lists.patterns = json_array();
  lists.pressures = json_array();
  const double loadedArea = storyHeight * widthInches;
  for (int32_t floor = 1; floor <= numFloors; ++floor) {
    addFloor(floor, forces->data + kNumSteps * (floor - 1), dT, loadedArea, lists);
  }
  emxDestroyArray_real_T(storyHeights);
  emxDestroyArray_real_T(forces);

  setMember(outputEvent, "timeSeries", lists.timeSeries);
  setMember(outputEvent, "pattern", lists.patterns);
  setMember(outputEvent, "pressure", lists.pressures);
  setMember(outputEvent, "dT", json_real(dT));
  setMember(outputEvent, "numSteps", json_integer(kNumSteps));
  setMember(outputEvent, "units", makeUnits());
  windsim_qz1_main_terminate();
  return 0;
}
