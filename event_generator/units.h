// Unit names as they stand in input files, and the factors between unit
// systems.
#pragma once

#include <cstdint>

namespace Units {

enum class LengthUnit : int32_t {
  Unknown = 0,
  Meter = 1,
  Inch = 2,
  Centimeter = 3,
  Millimeter = 4,
  Foot = 5,
};

enum class TimeUnit : int32_t {
  Unknown = 0,
  Second = 1,
  Minute = 2,
  Hour = 3,
};

struct UnitSystem {
  LengthUnit lengthUnit = LengthUnit::Unknown;
  TimeUnit timeUnit = TimeUnit::Unknown;
};

// Case-insensitive lookup; an unknown name (a null pointer counts as the
// empty name) is reported on standard error and gives Unknown.
LengthUnit ParseLengthUnit(const char* name);
TimeUnit ParseTimeUnit(const char* name);

// A value in first's unit times the factor is the value in second's unit.
// An Unknown side is reported on standard error and gives 1.
double GetLengthFactor(const UnitSystem& first, const UnitSystem& second);
double GetTimeFactor(const UnitSystem& first, const UnitSystem& second);
double GetAccelerationFactor(const UnitSystem& first, const UnitSystem& second);

// Standard gravity in units' length per units' time squared.
double GetGravity(const UnitSystem& units);

}  // namespace Units
