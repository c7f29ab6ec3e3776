// Turns one stochastic wind input event into a wind event with one force
// series, load pattern and pressure range per floor.
#pragma once

#include <jansson.h>

#include <cstdint>

#include "force_series.h"

// The site and random stream an event is simulated with. Ventrix simulates
// every event with kVentrixWind, whatever the event asks for; a program that
// runs the builder in-process may choose others.
struct SimulatedWind {
  char exposureCategory;
  double seed;
};
inline constexpr SimulatedWind kVentrixWind{'C', 50.0};

// outputEvent already holds "type" and "subtype". Returns 0 when the event
// was built, its floors' force series appended to series, and -1 when it
// cannot be built: a required member is missing or the length unit is
// unknown (reported; nothing is added). An invalid value ends the run
// (rt_endRun(-1)).
int addEvent(json_t* input, json_t* currentEvent, json_t* outputEvent, bool getRV,
             const SimulatedWind& wind, EventSeries& series);

// What one event is simulated with, read from the BIM file and checked.
struct EventInputs {
  int32_t numFloors = 0;
  // Inches; every story has the same height.
  double storyHeight = 0.0;
  double width = 0.0;
  double windSpeed = 0.0;  // miles per hour
  double dragCoefficient = 0.0;
};

// A building as typed values, before it is checked: the story count as
// given (judged by its whole value) and the lengths in its own unit, of
// which one is inchesPerUnit inches.
struct BuildingValues {
  long long stories = 0;
  double height = 0.0;
  double width = 0.0;
  double inchesPerUnit = 1.0;
};

struct WindValues {
  double windSpeed = 0.0;  // miles per hour
  double dragCoefficient = 0.0;
};

// Inches per one of the length unit named unitName (null stands for a name
// that is not a string); false for a unit the unit system does not know,
// which it has reported.
bool lengthFactor(const char* unitName, double* inchesPerUnit);

// The checks of the values an event is simulated with, with the builder's
// messages in its order: the building, then the "ZRB" line, then the wind.
// An invalid value ends the run (rt_endRun(-1)).
void checkEventInputs(const BuildingValues& building, const WindValues& wind, EventInputs* inputs);

// The reading half of addEvent, with its messages and its ends: false where
// addEvent returns -1 (a member missing, an unknown unit), else the members'
// values through checkEventInputs.
bool readEventInputs(json_t* input, json_t* currentEvent, bool getRV, EventInputs* inputs);

// The extremes of one floor's pressures (kips per square inch); both start
// at 0, so the range always holds 0.
struct PressureRange {
  double minimum = 0.0;
  double maximum = 0.0;
};

// One event's floors' loads as the simulation made them and toFloorLoads
// turned them into kips: the floors' 6000 forces one floor after the other,
// and a pressure range per floor.
struct FloorLoads {
  double dT = 0.0;  // seconds
  const double* kips = nullptr;
  const PressureRange* ranges = nullptr;
};

// addEvent with the loads given in place of a simulation, for a program
// that already holds a realisation: the event is read and checked as there,
// and cannot be built (-1, reported) also when its building has other than
// numFloors floors. Nothing is simulated and nothing converted: the event's
// force series are the given kips.
int addEventWithLoads(json_t* input, json_t* currentEvent, json_t* outputEvent, bool getRV,
                      int32_t numFloors, const FloorLoads& loads, EventSeries& series);

// forces holds floor's 6000 forces in newtons and gets them in kips. A force
// or pressure that is not finite is reported and ends the run.
PressureRange toFloorLoads(int32_t floor, double loadedArea, double* forces);
