// A record small enough to add up by hand, in both layouts; NaN and
// infinities as numpy's maximum takes them; and a record longer than a block
// of steps, with more floors than a group, against plain loops in the same
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "record_loads.h"

namespace {

using Rows = std::vector<std::vector<double>>;  // rows are time steps, one column per floor

std::vector<double> laid_out(const Rows& rows, ForceLayout layout) {
  const std::size_t steps = rows.size();
  const std::size_t floors = rows[0].size();
  std::vector<double> data(steps * floors);
  for (std::size_t t = 0; t < steps; ++t) {
    for (std::size_t k = 0; k < floors; ++k) {
      data[layout == ForceLayout::kRowMajor ? t * floors + k : k * steps + t] = rows[t][k];
    }
  }
  return data;
}

RecordLoads loads_of(const Rows& rows, ForceLayout layout, const std::vector<double>& z) {
  const std::vector<double> data = laid_out(rows, layout);
  return record_loads(data.data(), static_cast<int>(rows.size()), static_cast<int>(rows[0].size()),
                      layout, z.data());
}

void expect_same_bits(const RecordLoads& got, const RecordLoads& expected) {
  EXPECT_EQ(got.peak_base_shear, expected.peak_base_shear);
  EXPECT_EQ(got.rms_base_shear, expected.rms_base_shear);
  EXPECT_EQ(got.largest_base_shear, expected.largest_base_shear);
  EXPECT_EQ(got.peak_moment, expected.peak_moment);
  EXPECT_EQ(got.largest_moment, expected.largest_moment);
  EXPECT_EQ(got.peak_floor_force, expected.peak_floor_force);
  EXPECT_EQ(got.floor_sigma, expected.floor_sigma);
  EXPECT_EQ(got.floor_peak, expected.floor_peak);
}

constexpr ForceLayout kLayouts[] = {ForceLayout::kRowMajor, ForceLayout::kColumnMajor};

// V = 3, -5, 2 and M = 50, -60, -20; floor 1 has mean 1 and deviations
// 0, -5, 5, floor 2 mean -1 and deviations 3, 0, -3. Every sum is exact.
const Rows kRecord = {{1, 2}, {-4, -1}, {6, -4}};
const std::vector<double> kElevations = {10, 20};
const RecordLoads kExpected{
    5, std::sqrt(38.0 / 3.0), 3, 60, 50, 6, {std::sqrt(50.0 / 3.0), std::sqrt(6.0)}, {6, 4}};

TEST(RecordLoads, SmallRecordAddedUpByHandInBothLayouts) {
  for (ForceLayout layout : kLayouts) {
    SCOPED_TRACE(layout == ForceLayout::kRowMajor ? "row-major" : "column-major");
    expect_same_bits(loads_of(kRecord, layout, kElevations), kExpected);
  }
}

// numpy's maximum is NaN once a NaN is among the values, the first or the last.
TEST(RecordLoads, NanPropagatesToEveryValueItEnters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t step : {std::size_t{0}, std::size_t{2}}) {
    for (std::size_t floor : {std::size_t{0}, std::size_t{1}}) {
      for (ForceLayout layout : kLayouts) {
        Rows rows = kRecord;
        rows[step][floor] = nan;
        const RecordLoads got = loads_of(rows, layout, kElevations);
        SCOPED_TRACE(testing::Message() << "step " << step << ", floor " << floor);
        for (double value : {got.peak_base_shear, got.rms_base_shear, got.largest_base_shear,
                             got.peak_moment, got.largest_moment, got.peak_floor_force,
                             got.floor_sigma[floor], got.floor_peak[floor]}) {
          EXPECT_TRUE(std::isnan(value));
        }
        const std::size_t other = 1 - floor;
        EXPECT_EQ(got.floor_sigma[other], kExpected.floor_sigma[other]);
        EXPECT_EQ(got.floor_peak[other], kExpected.floor_peak[other]);
      }
    }
  }
}

// Infinities of both signs on one floor make its sum, and so its sigma, NaN,
// but no maximum: V and M are inf, -5 or -60, -inf.
TEST(RecordLoads, InfinitiesOfBothSignsLeaveTheMaximaInfinite) {
  const double inf = std::numeric_limits<double>::infinity();
  Rows rows = kRecord;
  rows[0][1] = inf;
  rows[2][1] = -inf;
  for (ForceLayout layout : kLayouts) {
    const RecordLoads got = loads_of(rows, layout, kElevations);
    for (double value :
         {got.peak_base_shear, got.rms_base_shear, got.largest_base_shear, got.peak_moment,
          got.largest_moment, got.peak_floor_force, got.floor_peak[1]}) {
      EXPECT_EQ(value, inf);
    }
    EXPECT_TRUE(std::isnan(got.floor_sigma[1]));
    EXPECT_EQ(got.floor_sigma[0], kExpected.floor_sigma[0]);
    EXPECT_EQ(got.floor_peak[0], kExpected.floor_peak[0]);
  }
}

// Plain loops, one step at a time, the sums in the order the header states.
RecordLoads step_by_step(const Rows& f, const std::vector<double>& z) {
  const std::size_t steps = f.size();
  const std::size_t floors = z.size();
  const double none = -std::numeric_limits<double>::infinity();
  RecordLoads r{none, 0, none, none, none, none, {}, std::vector<double>(floors, none)};
  double squares = 0;
  std::vector<double> sum(floors, 0.0);
  for (std::size_t t = 0; t < steps; ++t) {
    double v = f[t][0];
    double m = f[t][0] * z[0];
    for (std::size_t k = 1; k < floors; ++k) {
      v += f[t][k];
      m += f[t][k] * z[k];
    }
    squares += v * v;
    r.peak_base_shear = std::max(r.peak_base_shear, std::fabs(v));
    r.largest_base_shear = std::max(r.largest_base_shear, v);
    r.peak_moment = std::max(r.peak_moment, std::fabs(m));
    r.largest_moment = std::max(r.largest_moment, m);
    for (std::size_t k = 0; k < floors; ++k) {
      sum[k] += f[t][k];
      r.floor_peak[k] = std::max(r.floor_peak[k], std::fabs(f[t][k]));
      r.peak_floor_force = std::max(r.peak_floor_force, std::fabs(f[t][k]));
    }
  }
  r.rms_base_shear = std::sqrt(squares / steps);
  for (std::size_t k = 0; k < floors; ++k) {
    const double mean = sum[k] / steps;
    double deviations = 0;
    for (std::size_t t = 0; t < steps; ++t) {
      deviations += (f[t][k] - mean) * (f[t][k] - mean);
    }
    r.floor_sigma.push_back(std::sqrt(deviations / steps));
  }
  return r;
}

// Two blocks of steps and a part of a third, 15 floors (groups of 8, 4, 2
// and 1); forces of many magnitudes, so that another order of any sum would
// show in the last bits.
TEST(RecordLoads, LongRecordEqualsPlainLoopsBitForBit) {
  const std::size_t steps = 2 * 256 + 37;
  std::vector<double> z;
  for (int k = 1; k <= 15; ++k) {
    z.push_back(3.5 * k);
  }
  Rows rows(steps, std::vector<double>(z.size()));
  for (std::size_t t = 0; t < steps; ++t) {
    for (std::size_t k = 0; k < z.size(); ++k) {
      rows[t][k] = std::sin(0.37 * t + k) * std::exp(0.01 * t * (k % 3)) + 0.1 * k;
    }
  }
  const RecordLoads expected = step_by_step(rows, z);
  for (ForceLayout layout : kLayouts) {
    expect_same_bits(loads_of(rows, layout, z), expected);
  }
}

}  // namespace
