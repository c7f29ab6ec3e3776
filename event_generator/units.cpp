/*
 * Turns unit names into enum values and computes the multipliers that carry lengths, times and
 * accelerations from one unit system to another. A conversion goes through a pivot, millimetres
 * for length and seconds for time: one table leads from the first unit to the pivot, a second from
 * the pivot to the target. Failures do not stop the caller: an unparsed name becomes Unknown, and
 * an Unknown unit later gives a factor of 1, with a message at both points.
 */
#include "units.h"

#include <cctype>
#include <map>
#include <string>

#include "rt_failure.h"

namespace Units {

namespace {

std::string lowerCaseCopy(const char* name) {
  std::string copy = name != nullptr ? name : "";
  for (char& c : copy) {
    // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast to unsigned char first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return copy;
}

void reportUnparsed(const char* kind, const std::string& lowerName) {
  rt_reportMessage("Failed to parse %s unit: %s!!!\n", kind, lowerName.c_str());
}

void reportUnknown(const char* kind) {
  rt_reportMessage("Unknown %s unit!!!\n", kind);
}

// The reciprocals are stored, not divided out at run time, so that every
// factor is the product of two fixed doubles and the same on every platform.
double millimetresPerUnit(LengthUnit unit) {
  // Each case must stay the reciprocal of the same case in unitsPerMillimetre; a unit added to one
  // table alone would fall to the other's default of 1 and convert wrongly.
  switch (unit) {
    case LengthUnit::Meter:
      return 1000.0;
    case LengthUnit::Inch:
      return 25.4;
    case LengthUnit::Centimeter:
      return 10.0;
    case LengthUnit::Millimeter:
      return 1.0;
    case LengthUnit::Foot:
      return 304.8;
    default:
      return 1.0;
  }
}

double unitsPerMillimetre(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::Meter:
      return 0.001;
    case LengthUnit::Inch:
      return 0.03937007874015748;
    case LengthUnit::Centimeter:
      return 0.1;
    case LengthUnit::Millimeter:
      return 1.0;
    case LengthUnit::Foot:
      return 0.0032808398950131233;
    default:
      return 1.0;
  }
}

double secondsPerUnit(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Hour:
      return 3600.0;
    case TimeUnit::Minute:
      return 60.0;
    // Second is the pivot itself, so it needs no case of its own; Unknown is turned away by
    // GetTimeFactor before it gets here.
    default:
      return 1.0;
  }
}

double unitsPerSecond(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Hour:
      return 0.0002777777777777778;
    case TimeUnit::Minute:
      return 0.016666666666666666;
    default:
      return 1.0;
  }
}

}  // namespace

LengthUnit ParseLengthUnit(const char* name) {
  const std::string lowerName = lowerCaseCopy(name);
  // Built on the first call and kept. Keys must be lower case, since the lookup uses the lowered
  // name; blanks are not trimmed, so " m" is not found.
  static const std::map<std::string, LengthUnit> lengthUnitMap = {
      {"m", LengthUnit::Meter},
      {"meter", LengthUnit::Meter},
      {"meters", LengthUnit::Meter},
      {"in", LengthUnit::Inch},
      {"inch", LengthUnit::Inch},
      {"inches", LengthUnit::Inch},
      {"cm", LengthUnit::Centimeter},
      {"centimeter", LengthUnit::Centimeter},
      {"centimeters", LengthUnit::Centimeter},
      {"mm", LengthUnit::Millimeter},
      {"millimeter", LengthUnit::Millimeter},
      {"millimeters", LengthUnit::Millimeter},
      {"ft", LengthUnit::Foot},
      {"foot", LengthUnit::Foot},
      {"feet", LengthUnit::Foot},
  };
  const auto found = lengthUnitMap.find(lowerName);
  if (found != lengthUnitMap.end()) {
    return found->second;
  }
  reportUnparsed("length", lowerName);
  return LengthUnit::Unknown;
}

TimeUnit ParseTimeUnit(const char* name) {
  const std::string lowerName = lowerCaseCopy(name);
  static const std::map<std::string, TimeUnit> timeUnitMap = {
      {"s", TimeUnit::Second},       {"sec", TimeUnit::Second}, {"second", TimeUnit::Second},
      {"seconds", TimeUnit::Second}, {"min", TimeUnit::Minute}, {"minute", TimeUnit::Minute},
      {"minutes", TimeUnit::Minute}, {"hr", TimeUnit::Hour},    {"hour", TimeUnit::Hour},
      {"hours", TimeUnit::Hour},
  };
  const auto found = timeUnitMap.find(lowerName);
  if (found != timeUnitMap.end()) {
    return found->second;
  }
  reportUnparsed("time", lowerName);
  return TimeUnit::Unknown;
}

double GetLengthFactor(const UnitSystem& first, const UnitSystem& second) {
  // Tested before equality, so that two Unknown sides are reported too instead of passing as equal
  // units.
  if (first.lengthUnit == LengthUnit::Unknown || second.lengthUnit == LengthUnit::Unknown) {
    reportUnknown("length");
    return 1.0;
  }
  // Equal units must not go through the product: 25.4 * (1 / 25.4) is
  // 0.9999999999999999 in doubles.
  if (first.lengthUnit == second.lengthUnit) {
    return 1.0;
  }
  // Metres to centimetres, for example: 1000 mm per metre times 0.1 cm per millimetre gives 100.
  return millimetresPerUnit(first.lengthUnit) * unitsPerMillimetre(second.lengthUnit);
}

double GetTimeFactor(const UnitSystem& first, const UnitSystem& second) {
  if (first.timeUnit == TimeUnit::Unknown || second.timeUnit == TimeUnit::Unknown) {
    reportUnknown("time");
    return 1.0;
  }
  if (first.timeUnit == second.timeUnit) {
    return 1.0;
  }
  return secondsPerUnit(first.timeUnit) * unitsPerSecond(second.timeUnit);
}

double GetAccelerationFactor(const UnitSystem& first, const UnitSystem& second) {
  // The time factor first: with both kinds unknown, the time line comes
  // before the length line.
  const double timeFactor = GetTimeFactor(first, second);
  const double lengthFactor = GetLengthFactor(first, second);
  // Time is squared in the denominator. From m/s2 to m/min2 the time factor is about 1/60, so the
  // result is about 3600. A kind that is Unknown counts as 1 while the other still converts.
  return lengthFactor / (timeFactor * timeFactor);
}

double GetGravity(const UnitSystem& units) {
  UnitSystem metresAndSeconds;
  metresAndSeconds.lengthUnit = LengthUnit::Meter;
  metresAndSeconds.timeUnit = TimeUnit::Second;
  // With centimetres and seconds the factor is 100, giving about 980.665; if both units are
  // Unknown, the metric figure comes back unchanged after two messages.
  return 9.80665 * GetAccelerationFactor(metresAndSeconds, units);
}

}  // namespace Units
