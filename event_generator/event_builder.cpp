/*
 * Builds a wind event out of a stochastic one: JSON members are looked up, turned into typed
 * values and checked, then the floors' loads become time series, patterns and pressure ranges in
 * the output event, with the forces themselves going to the series list. addEvent and
 * addEventWithLoads share the reading half (readEventInputs) and the writing half (fillEvent) and
 * differ in where the loads come from. Failure takes two paths: an absent member or unknown unit
 * travels back as false and then -1, while an invalid or non-finite value ends the run on the
 * spot. Lengths are in inches from checkBuilding on, forces in kips from toFloorLoads on.
 */
#include "event_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "emx_array.h"
#include "json_checked.h"
#include "rt_failure.h"
#include "site_model.h"
#include "units.h"
#include "windsim.h"

namespace {

constexpr double kNewtonsPerKip = 4448.22;
// The forces array is indexed with 32-bit integers: kNumSteps steps times
// this many floors is the last count below 2^31.
constexpr int32_t kMaxFloors = std::numeric_limits<int32_t>::max() / kNumSteps;
// 2147483647 / 6000 rounds down to 357913. checkBuilding spells that number out in its message, so
// a change of kNumSteps stops the build here until the text is changed too.
static_assert(kMaxFloors == 357913, "the refusal's message gives the largest floor count");
constexpr double kRandomVariableWindSpeed = 100.0;
constexpr double kRandomVariableDragCoefficient = 1.0;

// Returns false so that a reader can report and give up in one return statement.
bool reportMissing(const char* message) {
  rt_reportMessage("%s", message);
  return false;
}

// Does not come back, so the checks below go on without a return and may take it that the value
// they tested is valid.
[[noreturn]] void failInvalid(const char* message) {
  rt_reportMessage("%s", message);
  rt_endRun(-1);
}

// The members of "GeneralInformation" that the event is built from, and the
// inches per unit of its lengths.
struct BuildingMembers {
  // These pointers are borrowed from the input document, as json_object_get adds no reference;
  // they must not be released and last only as long as the document does.
  json_t* height = nullptr;
  json_t* width = nullptr;
  json_t* stories = nullptr;
  double inchesPerUnit = 1.0;
};

struct WindMembers {
  json_t* windSpeed = nullptr;
  json_t* dragCoefficient = nullptr;
};

bool readBuilding(json_t* input, BuildingMembers* building) {
  json_t* generalInformation = json_object_get(input, "GeneralInformation");
  if (generalInformation == nullptr) {
    return reportMissing("ERROR no GeneralInformation in input\n");
  }
  // Without "units" this is null, and json_object_get on null gives null again, so that case ends
  // in the length message below too.
  json_t* units = json_object_get(generalInformation, "units");
  json_t* lengthName = json_object_get(units, "length");
  if (lengthName == nullptr) {
    return reportMissing("ERROR no Length Units in GeneralInformation\n");
  }
  // A length member that is not a string reaches the unit system as no name.
  if (!lengthFactor(json_string_value(lengthName), &building->inchesPerUnit)) {
    return false;
  }
  // Only presence is tested here; a member of the wrong type passes and is refused later, when its
  // value reads as 0.
  building->height = json_object_get(generalInformation, "height");
  building->width = json_object_get(generalInformation, "width");
  building->stories = json_object_get(generalInformation, "stories");
  if (building->height == nullptr || building->width == nullptr || building->stories == nullptr) {
    return reportMissing(
        "ERROR missing Information from GeneralInformation (height, width, stories all neeed)\n");
  }
  return true;
}

// "exposureCategory" and "seed" must be present, but their values are
// never read.
bool findWind(json_t* currentEvent, WindMembers* wind) {
  wind->windSpeed = json_object_get(currentEvent, "windSpeed");
  json_t* exposureCategory = json_object_get(currentEvent, "exposureCategory");
  wind->dragCoefficient = json_object_get(currentEvent, "dragCoefficient");
  json_t* seed = json_object_get(currentEvent, "seed");
  if (wind->windSpeed == nullptr || exposureCategory == nullptr ||
      wind->dragCoefficient == nullptr || seed == nullptr) {
    return reportMissing(
        "ERROR missing Information from Event (windSpeed, exposureCategory, dragCoefficient, seed "
        "all neeed)\n");
  }
  return true;
}

// A member that is not a number is read as 0, which every check refuses.
BuildingValues buildingValues(const BuildingMembers& building) {
  BuildingValues values;
  // json_integer_value gives 0 for a real, so stories written as 3.0 are refused while 3 is
  // accepted. Height and width go through json_number_value, which takes both forms.
  values.stories = json_integer_value(building.stories);
  values.height = json_number_value(building.height);
  values.width = json_number_value(building.width);
  values.inchesPerUnit = building.inchesPerUnit;
  return values;
}

// A random-variable run simulates a fixed wind and reads neither member.
WindValues windValues(const WindMembers& wind, bool getRV) {
  WindValues values;
  values.windSpeed = kRandomVariableWindSpeed;
  values.dragCoefficient = kRandomVariableDragCoefficient;
  // With getRV the members must still be present, since findWind has already asked for them; only
  // their values are ignored.
  if (!getRV) {
    values.windSpeed = json_number_value(wind.windSpeed);
    values.dragCoefficient = json_number_value(wind.dragCoefficient);
  }
  return values;
}

void checkBuilding(const BuildingValues& building, EventInputs* inputs) {
  const double heightInches = building.height * building.inchesPerUnit;
  const double widthInches = building.width * building.inchesPerUnit;
  if (!(building.stories > 0)) {
    failInvalid("Invalid numFloors must be greater than 0\n");
  }
  // Has to come before the cast to 32 bits below: a count of 4294967297 would otherwise narrow to
  // 1 and pass as a one-story building.
  if (building.stories > kMaxFloors) {
    failInvalid("Invalid numFloors must not be greater than 357913\n");
  }
  // Written as "not greater" rather than "less or equal" so that a NaN, for which every comparison
  // is false, is refused as well.
  if (!(heightInches > 0.0) || !(widthInches > 0.0)) {
    failInvalid("Invalid height or width, both must be greater than 0\n");
  }
  inputs->numFloors = static_cast<int32_t>(building.stories);
  // For example, a height of 30 at 12 inches per unit is 360 inches, which over 3 stories gives
  // 120 inches each.
  inputs->storyHeight = heightInches / inputs->numFloors;
  inputs->width = widthInches;
}

void checkWind(const WindValues& wind, EventInputs* inputs) {
  inputs->windSpeed = wind.windSpeed;
  inputs->dragCoefficient = wind.dragCoefficient;
  if (!(inputs->windSpeed > 0.0)) {
    failInvalid("Invalid windSpeed, must be greater than 0\n");
  }
  if (!(inputs->dragCoefficient > 0.0)) {
    failInvalid("Invalid drag coefficient, must be greater than 0");
  }
}

struct ArrayRelease {
  void operator()(emxArray_real_T* array) const {
    emxDestroyArray_real_T(array);
  }
};

// What the simulator hands back: 6000 rows of forces in newtons per floor,
// column-major, and the time step. The forces are released also when a
// fatal end or a stopped simulation that throws unwinds past them.
struct Simulation {
  std::unique_ptr<emxArray_real_T, ArrayRelease> forces;
  double dT = 0.0;
};

Simulation simulate(const EventInputs& inputs, const SimulatedWind& wind) {
  Simulation simulation;
  emxArray_real_T* forces = nullptr;
  emxArray_real_T* velocity = nullptr;
  emxInitArray_real_T(&forces, 2);
  // The array gets its owner before the next allocation, so that an end of the run that throws
  // from there on still releases it.
  simulation.forces.reset(forces);
  emxInitArray_real_T(&velocity, 2);
  std::unique_ptr<emxArray_real_T, ArrayRelease> velocityOwner(velocity);
  // Pairs with windsim_qz1_main_terminate, which addEvent calls once the event has been assembled.
  windsim_qz1_main_initialize();
  // The simulator takes one height per floor, so the single story height is repeated over a row of
  // numFloors elements.
  std::unique_ptr<emxArray_real_T, ArrayRelease> storyHeights(
      emxCreate_real_T(1, inputs.numFloors));
  for (int32_t floor = 0; floor < inputs.numFloors; ++floor) {
    storyHeights->data[floor] = inputs.storyHeight;
  }
  windsim_qz1_main(wind.exposureCategory, inputs.windSpeed, inputs.dragCoefficient, inputs.width,
                   storyHeights.get(), wind.seed, velocity, forces, &simulation.dT);
  // Nothing reads the velocities; their storage can go before the floors'
  // series in kips are made.
  velocityOwner.reset();
  return simulation;
}

[[noreturn]] void failNotFinite(int32_t floor) {
  rt_reportMessage("ERROR floor %d: force or pressure not finite, inputs out of range\n",
                   static_cast<int>(floor));
  rt_endRun(-1);
}

// Readers of the pair tell the two values apart by position: minimum first, then maximum.
json_t* makeRange(const PressureRange& range) {
  json_t* pair = json_array();
  appendElement(pair, json_real(range.minimum));
  appendElement(pair, json_real(range.maximum));
  return pair;
}

// The floor's number as text serves as the pattern's own name, as its floor and as the name of the
// time series it refers to; addFloor gives that series the same string, and the two must stay
// equal.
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

// Plain pointers without an owner: fillEvent creates the three arrays and hands them to the output
// event once the floors are in.
struct FloorLists {
  json_t* timeSeries;
  json_t* patterns;
  json_t* pressures;
};

// kips holds the floor's 6000 forces in step order; they join series, and
// the floor's "data" stands for them.
void addFloor(int32_t floor, const double* kips, double dT, const PressureRange& range,
              const FloorLists& lists, EventSeries& series) {
  // Room for any 32-bit integer, which takes at most 11 characters and the terminating null.
  char name[16];
  std::snprintf(name, sizeof name, "%d", static_cast<int>(floor));

  json_t* timeSeries = json_object();
  setMember(timeSeries, "name", json_string(name));
  setMember(timeSeries, "dT", json_real(dT));
  setMember(timeSeries, "type", json_string("Value"));
  // Stays empty in the document. The same pointer goes into series beside the forces, which ties
  // this place in the document to its numbers.
  json_t* data = json_array();
  setMember(timeSeries, "data", data);
  series.push_back(FloorSeries{data, {kips, kips + kNumSteps}});

  json_t* pressure = json_object();
  setMember(pressure, "pressure", makeRange(range));
  setMember(pressure, "story", json_string(name));
  appendElement(lists.pressures, pressure);
  appendElement(lists.timeSeries, timeSeries);
  appendElement(lists.patterns, makePattern(name));
}

// The event's members from its floors' loads in kips.
void fillEvent(int32_t numFloors, const FloorLoads& loads, json_t* outputEvent,
               EventSeries& series) {
  FloorLists lists;
  lists.timeSeries = json_array();
  lists.patterns = json_array();
  lists.pressures = json_array();
  // Floors count from 1 in names and messages but from 0 in storage: floor 3 has its forces from
  // index 12000 on and its range at index 2.
  for (int32_t floor = 1; floor <= numFloors; ++floor) {
    addFloor(floor, loads.kips + kNumSteps * (floor - 1), loads.dT, loads.ranges[floor - 1], lists,
             series);
  }
  setMember(outputEvent, "timeSeries", lists.timeSeries);
  setMember(outputEvent, "pattern", lists.patterns);
  setMember(outputEvent, "pressure", lists.pressures);
  setMember(outputEvent, "dT", json_real(loads.dT));
  setMember(outputEvent, "numSteps", json_integer(kNumSteps));
  setMember(outputEvent, "units", makeUnits());
}

// Turns the simulation's forces into kips on the way, all of them before
// any of the event's values is made: a force that is not finite then ends
// the run with nothing of the event to release.
void assembleEvent(const EventInputs& inputs, const Simulation& simulation, json_t* outputEvent,
                   EventSeries& series) {
  const double loadedArea = inputs.storyHeight * inputs.width;
  std::vector<PressureRange, RtAllocator<PressureRange>> ranges(
      static_cast<size_t>(inputs.numFloors));
  for (int32_t floor = 1; floor <= inputs.numFloors; ++floor) {
    // The Simulation is const, but the array it points to is not: this loop overwrites the newtons
    // in place.
    double* forces = simulation.forces->data + kNumSteps * (floor - 1);
    ranges[floor - 1] = toFloorLoads(floor, loadedArea, forces);
  }
  // Borrows both arrays, so fillEvent must be done before ranges and the simulation go out of
  // scope.
  const FloorLoads loads{simulation.dT, simulation.forces->data, ranges.data()};
  fillEvent(inputs.numFloors, loads, outputEvent, series);
}

}  // namespace

// An unknown unit leaves lengths of an unknown size, which cannot be loaded.
bool lengthFactor(const char* unitName, double* inchesPerUnit) {
  Units::UnitSystem bimUnits;
  Units::UnitSystem inchUnits;
  bimUnits.lengthUnit = Units::ParseLengthUnit(unitName);
  inchUnits.lengthUnit = Units::ParseLengthUnit("in");
  *inchesPerUnit = Units::GetLengthFactor(bimUnits, inchUnits);
  // The factor has been stored even when this is false; a caller must not use it then.
  return bimUnits.lengthUnit != Units::LengthUnit::Unknown;
}

void checkEventInputs(const BuildingValues& building, const WindValues& wind, EventInputs* inputs) {
  checkBuilding(building, inputs);
  rt_reportMessage("ZRB - to deal with seed and exposure condition\n");
  checkWind(wind, inputs);
}

bool readEventInputs(json_t* input, json_t* currentEvent, bool getRV, EventInputs* inputs) {
  BuildingMembers building;
  WindMembers wind;
  // The building is read first and a failure there skips findWind, so an input lacking members in
  // both places gets one message, the building's.
  if (!readBuilding(input, &building) || !findWind(currentEvent, &wind)) {
    return false;
  }
  checkEventInputs(buildingValues(building), windValues(wind, getRV), inputs);
  return true;
}

// Converts in place, so it must run once per floor; a second call would divide by the newtons per
// kip again. With an area of 28800 square inches, 44482.2 newtons become 10 kips and a pressure of
// about 0.000347.
PressureRange toFloorLoads(int32_t floor, double loadedArea, double* forces) {
  PressureRange range;
  for (int32_t step = 0; step < kNumSteps; ++step) {
    const double force = forces[step] / kNewtonsPerKip;
    const double pressure = force / loadedArea;
    // Both are tested because a finite force can still give an infinite pressure over a very small
    // area. A NaN would fail both comparisons below and leave no trace in the range.
    if (!std::isfinite(force) || !std::isfinite(pressure)) {
      failNotFinite(floor);
    }
    if (pressure > range.maximum) {
      range.maximum = pressure;
    }
    if (pressure < range.minimum) {
      range.minimum = pressure;
    }
    forces[step] = force;
  }
  return range;
}

int addEvent(json_t* input, json_t* currentEvent, json_t* outputEvent, bool getRV,
             const SimulatedWind& wind, EventSeries& series) {
  EventInputs inputs;
  if (!readEventInputs(input, currentEvent, getRV, &inputs)) {
    return -1;
  }
  // The returns of -1 lie before this point, so a failed event leaves outputEvent and series as
  // they were.
  const Simulation simulation = simulate(inputs, wind);
  assembleEvent(inputs, simulation, outputEvent, series);
  windsim_qz1_main_terminate();
  return 0;
}

int addEventWithLoads(json_t* input, json_t* currentEvent, json_t* outputEvent, bool getRV,
                      int32_t numFloors, const FloorLoads& loads, EventSeries& series) {
  EventInputs inputs;
  if (!readEventInputs(input, currentEvent, getRV, &inputs)) {
    return -1;
  }
  // fillEvent steps through the given loads by floor count and cannot see their size; with more
  // floors than the loads cover it would read past their end.
  if (inputs.numFloors != numFloors) {
    rt_reportMessage("ERROR loads given for %d floors, the building has %d\n",
                     static_cast<int>(numFloors), static_cast<int>(inputs.numFloors));
    return -1;
  }
  fillEvent(inputs.numFloors, loads, outputEvent, series);
  return 0;
}
