/*
 * Checks the unit conversions bit for bit, together with the warnings they write to stderr. Two
 * small builders make systems with one unit set and the other left at its default, which the tests
 * expect to be reported as unknown; the resulting factors are compared as text that carries their
 * bits. Only one stderr capture can be open at a time, so each CaptureStderr is ended by
 * GetCapturedStderr before the next begins.
 */
#include "units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Units::LengthUnit;
using Units::TimeUnit;
using Units::UnitSystem;

// Exact comparison that prints both values in full on failure.
std::string exactText(double value) {
  // The bits tell apart doubles that compare equal, such as 0.0 and -0.0, and 17 digits are enough
  // to identify a finite double. The longest such text is 45 characters, so it fits the buffer.
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016llx)", value,
                static_cast<unsigned long long>(bits));
  return text;
}

// The time unit keeps its default, so a conversion that also needs time meets an unknown unit.
UnitSystem lengthSystem(LengthUnit unit) {
  UnitSystem system;
  system.lengthUnit = unit;
  return system;
}

UnitSystem timeSystem(TimeUnit unit) {
  UnitSystem system;
  system.timeUnit = unit;
  return system;
}

// Fixes the order of the rows and columns of the length table and of the gravity values below;
// reordering it means reordering them too.
const LengthUnit kLengthOrder[5] = {LengthUnit::Meter, LengthUnit::Inch, LengthUnit::Centimeter,
                                    LengthUnit::Millimeter, LengthUnit::Foot};

// The row is the unit converted from, the column the unit converted to: row 4, column 1 takes feet
// to inches and holds 12. Entries include their rounding, as in 30.480000000000004 for feet to
// centimetres, so even a reordered calculation may fail here.
TEST(UnitsTest, LengthFactorTableIsExact) {
  const double expected[5][5] = {
      {1.0, 39.37007874015748, 100.0, 1000.0, 3.2808398950131235},
      {0.0254, 1.0, 2.54, 25.4, 0.08333333333333333},
      {0.01, 0.39370078740157477, 1.0, 10.0, 0.03280839895013123},
      {0.001, 0.03937007874015748, 0.1, 1.0, 0.0032808398950131233},
      {0.3048, 12.0, 30.480000000000004, 304.8, 1.0},
  };
  testing::internal::CaptureStderr();
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col < 5; ++col) {
      const double factor =
          Units::GetLengthFactor(lengthSystem(kLengthOrder[row]), lengthSystem(kLengthOrder[col]));
      EXPECT_EQ(exactText(factor), exactText(expected[row][col]))
          << "row " << row << " col " << col;
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Rows convert from and columns to, as for lengths: minutes to hours, row 1 and column 2, is 1/60.
TEST(UnitsTest, TimeFactorsAreExact) {
  const TimeUnit order[3] = {TimeUnit::Second, TimeUnit::Minute, TimeUnit::Hour};
  const double expected[3][3] = {
      {1.0, 0.016666666666666666, 0.0002777777777777778},
      {60.0, 1.0, 0.016666666666666666},
      {3600.0, 60.0, 1.0},
  };
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const double factor = Units::GetTimeFactor(timeSystem(order[row]), timeSystem(order[col]));
      EXPECT_EQ(exactText(factor), exactText(expected[row][col]))
          << "row " << row << " col " << col;
    }
  }
}

TEST(UnitsTest, GravityInEveryLengthUnitIsExact) {
  // Standard gravity, 9.80665 metres per second squared, carried into each length unit: for feet,
  // 9.80665 / 0.3048 gives about 32.174.
  const double expected[5] = {9.80665, 386.08858267716533, 980.665, 9806.65, 32.17404855643044};
  for (int i = 0; i < 5; ++i) {
    UnitSystem units = lengthSystem(kLengthOrder[i]);
    // Left unset, the time unit would still be taken as seconds, but with the warning that the
    // next test expects.
    units.timeUnit = TimeUnit::Second;
    EXPECT_EQ(exactText(Units::GetGravity(units)), exactText(expected[i])) << "unit " << i;
  }
}

TEST(UnitsTest, GravityWithUnknownTimeTakesSeconds) {
  testing::internal::CaptureStderr();
  const double gravity = Units::GetGravity(lengthSystem(LengthUnit::Inch));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown time unit!!!\n");
  EXPECT_EQ(exactText(gravity), exactText(386.08858267716533));
}

// One unknown side is enough to give up the conversion and return 1, and two unknown sides still
// write a single line, not one for each.
TEST(UnitsTest, UnknownSideGivesOneAndOneLine) {
  struct Case {
    UnitSystem first, second;
  };
  const Case cases[] = {
      {UnitSystem(), lengthSystem(LengthUnit::Inch)},
      {lengthSystem(LengthUnit::Foot), UnitSystem()},
      {UnitSystem(), UnitSystem()},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const double factor = Units::GetLengthFactor(c.first, c.second);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown length unit!!!\n");
    EXPECT_EQ(exactText(factor), exactText(1.0));
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(exactText(Units::GetTimeFactor(timeSystem(TimeUnit::Hour), UnitSystem())),
            exactText(1.0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown time unit!!!\n");
}

// With both units unknown the factor is 1 whichever is looked up first; only the order of the two
// warnings shows that time precedes length.
TEST(UnitsTest, AccelerationTakesTimeBeforeLength) {
  testing::internal::CaptureStderr();
  const double factor = Units::GetAccelerationFactor(UnitSystem(), UnitSystem());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unknown time unit!!!\nUnknown length unit!!!\n");
  EXPECT_EQ(exactText(factor), exactText(1.0));

  UnitSystem feetPerMinute = lengthSystem(LengthUnit::Foot);
  feetPerMinute.timeUnit = TimeUnit::Minute;
  UnitSystem metresPerSecond = lengthSystem(LengthUnit::Meter);
  metresPerSecond.timeUnit = TimeUnit::Second;
  // Feet per minute squared to metres per second squared is 0.3048 / 3600, about 8.47e-5. The time
  // factor is squared before the division because dividing by 60 twice could round differently in
  // the last bit.
  const double lengthFactor = 0.3048;
  const double timeFactor = 60.0;
  EXPECT_EQ(exactText(Units::GetAccelerationFactor(feetPerMinute, metresPerSecond)),
            exactText(lengthFactor / (timeFactor * timeFactor)));
}

// A code of 9 does not get the factor 1 of an unknown unit. The expected numbers equal the
// millimetre entries of the table: 0.001 to metres and 304.8 from feet.
TEST(UnitsTest, CodeOutsideTheTableCountsAsOneOnItsSide) {
  const UnitSystem odd = lengthSystem(static_cast<LengthUnit>(9));
  EXPECT_EQ(exactText(Units::GetLengthFactor(odd, lengthSystem(LengthUnit::Meter))),
            exactText(0.001));
  EXPECT_EQ(exactText(Units::GetLengthFactor(lengthSystem(LengthUnit::Foot), odd)),
            exactText(304.8));
}

TEST(UnitsTest, ParsesEveryNameInAnyLetterCase) {
  struct Case {
    const char* name;
    LengthUnit unit;
  };
  const Case cases[] = {
      {"m", LengthUnit::Meter},
      {"Meter", LengthUnit::Meter},
      {"METERS", LengthUnit::Meter},
      {"in", LengthUnit::Inch},
      {"IN", LengthUnit::Inch},
      {"inch", LengthUnit::Inch},
      {"Inches", LengthUnit::Inch},
      {"cm", LengthUnit::Centimeter},
      {"centimeter", LengthUnit::Centimeter},
      {"CentiMeters", LengthUnit::Centimeter},
      {"mm", LengthUnit::Millimeter},
      {"millimeter", LengthUnit::Millimeter},
      {"millimeters", LengthUnit::Millimeter},
      {"ft", LengthUnit::Foot},
      {"foot", LengthUnit::Foot},
      {"FEET", LengthUnit::Foot},
  };
  // One capture spans both loops, so a warning for any accepted name, length or time, fails the
  // check at the end.
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    EXPECT_EQ(Units::ParseLengthUnit(c.name), c.unit) << c.name;
  }
  struct TimeCase {
    const char* name;
    TimeUnit unit;
  };
  const TimeCase timeCases[] = {
      {"s", TimeUnit::Second},       {"Sec", TimeUnit::Second}, {"second", TimeUnit::Second},
      {"SECONDS", TimeUnit::Second}, {"min", TimeUnit::Minute}, {"Minute", TimeUnit::Minute},
      {"minutes", TimeUnit::Minute}, {"HR", TimeUnit::Hour},    {"hour", TimeUnit::Hour},
      {"hours", TimeUnit::Hour},
  };
  for (const TimeCase& c : timeCases) {
    EXPECT_EQ(Units::ParseTimeUnit(c.name), c.unit) << c.name;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Names are matched whole, without trimming: a leading space or a trailing full stop makes "in"
// unknown. A null pointer gives the same line as an empty name.
TEST(UnitsTest, UnknownNameIsReportedLowerCased) {
  struct Case {
    const char* name;
    const char* line;
  };
  // In the last name the M ends the hex escape because it is not a hex digit; a letter from A to F
  // in its place would be read as part of the escape.
  const Case cases[] = {
      {" in", "Failed to parse length unit:  in!!!\n"},
      {"in.", "Failed to parse length unit: in.!!!\n"},
      {"", "Failed to parse length unit: !!!\n"},
      {nullptr, "Failed to parse length unit: !!!\n"},
      {"Furlong", "Failed to parse length unit: furlong!!!\n"},
      {"km", "Failed to parse length unit: km!!!\n"},
      {"YD", "Failed to parse length unit: yd!!!\n"},
      // Bytes above 127 are not letters in the default locale.
      {"\xC3\x84M", "Failed to parse length unit: \xC3\x84m!!!\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Units::ParseLengthUnit(c.name), LengthUnit::Unknown);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
  // Time names follow the same rules with their own wording; "ms" must not pass for minutes or
  // seconds.
  const Case timeCases[] = {
      {"ms", "Failed to parse time unit: ms!!!\n"},
      {"Day", "Failed to parse time unit: day!!!\n"},
      {nullptr, "Failed to parse time unit: !!!\n"},
  };
  for (const Case& c : timeCases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Units::ParseTimeUnit(c.name), TimeUnit::Unknown);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

}  // namespace
