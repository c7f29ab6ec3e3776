#include "record_loads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace {

// Steps at a time: a block's shears and moments stay in the cache while its
// floors are added in.
constexpr std::size_t kBlock = 256;

// -0.0 is the exact identity of +: a sum started from it equals its first
// term after one addition (-0.0 too, which 0.0 + would make 0.0), as numpy's
// cumsum starts.
constexpr double kEmptySum = -0.0;
constexpr double kNoValue = -std::numeric_limits<double>::infinity();

// numpy's maximum: a NaN, wherever it comes, gives NaN. The comparison
// passes a NaN by; the flag keeps it.
struct Largest {
  double value = kNoValue;
  bool nan = false;
  void take(double x) {
    value = x > value ? x : value;
    nan = nan || x != x;
  }
  double result() const {
    return nan ? std::numeric_limits<double>::quiet_NaN() : value;
  }
};

template <ForceLayout layout>
struct Table {
  const double* data;
  std::size_t steps, floors;
  double operator()(std::size_t t, std::size_t k) const {
    return layout == ForceLayout::kRowMajor ? data[t * floors + k] : data[k * steps + t];
  }
};

// Calls each(group, k) on the floors in order, in groups of 8, then 4, 2
// and 1 floors from floor k (group: its size as a type), so that a group's
// sums over the steps stay in registers, each in its own order.
template <typename Each>
void by_groups(std::size_t floors, const Each& each) {
  std::size_t k = 0;
  for (; k + 8 <= floors; k += 8) {
    each(std::integral_constant<std::size_t, 8>{}, k);
  }
  if (floors - k >= 4) {
    each(std::integral_constant<std::size_t, 4>{}, k);
    k += 4;
  }
  if (floors - k >= 2) {
    each(std::integral_constant<std::size_t, 2>{}, k);
    k += 2;
  }
  if (floors - k == 1) {
    each(std::integral_constant<std::size_t, 1>{}, k);
  }
}

// Floors k0 ... k0 + G - 1 at steps t0 ... t0 + n - 1: each floor's sum
// goes on after the steps before, and its largest |F| is taken (NaN aside:
// see loads_of).
template <std::size_t G, ForceLayout layout>
void add_floors(const Table<layout>& f, std::size_t t0, std::size_t n, std::size_t k0, double* sum,
                double* peak) {
  double s[G], p[G];
  for (std::size_t j = 0; j < G; ++j) {
    s[j] = sum[k0 + j];
    p[j] = peak[k0 + j];
  }
  for (std::size_t t = t0; t < t0 + n; ++t) {
    for (std::size_t j = 0; j < G; ++j) {
      const double x = f(t, k0 + j);
      s[j] += x;
      const double a = std::fabs(x);
      p[j] = a > p[j] ? a : p[j];
    }
  }
  for (std::size_t j = 0; j < G; ++j) {
    sum[k0 + j] = s[j];
    peak[k0 + j] = p[j];
  }
}

// Each of floors k0 ... k0 + G - 1: the sum over the steps of (F - mean)^2.
template <std::size_t G, ForceLayout layout>
void add_deviations(const Table<layout>& f, std::size_t k0, const double* mean, double* squares) {
  double s[G], m[G];
  for (std::size_t j = 0; j < G; ++j) {
    s[j] = kEmptySum;
    m[j] = mean[k0 + j];
  }
  for (std::size_t t = 0; t < f.steps; ++t) {
    for (std::size_t j = 0; j < G; ++j) {
      const double d = f(t, k0 + j) - m[j];
      s[j] += d * d;
    }
  }
  for (std::size_t j = 0; j < G; ++j) {
    squares[k0 + j] = s[j];
  }
}

template <ForceLayout layout>
RecordLoads loads_of(const Table<layout>& f, const double* z) {
  const std::size_t floors = f.floors;
  const double steps = static_cast<double>(f.steps);
  RecordLoads out{};
  std::vector<double> mean(floors, kEmptySum);  // the floors' sums first
  std::vector<double>& peak = out.floor_peak;
  peak.assign(floors, kNoValue);
  double squares = kEmptySum;
  Largest peak_shear, largest_shear, peak_moment, largest_moment;
  double shear[kBlock];
  double moment[kBlock];
  for (std::size_t t0 = 0; t0 < f.steps; t0 += kBlock) {
    const std::size_t n = std::min(kBlock, f.steps - t0);
    // Each step's sums over the floors, floor 1 first (the lanes are steps).
    for (std::size_t i = 0; i < n; ++i) {
      const double x = f(t0 + i, 0);
      shear[i] = x;
      moment[i] = x * z[0];
    }
    for (std::size_t k = 1; k < floors; ++k) {
      const double zk = z[k];
      for (std::size_t i = 0; i < n; ++i) {
        const double x = f(t0 + i, k);
        shear[i] += x;
        moment[i] += x * zk;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      squares += shear[i] * shear[i];
      peak_shear.take(std::fabs(shear[i]));
      largest_shear.take(shear[i]);
      peak_moment.take(std::fabs(moment[i]));
      largest_moment.take(moment[i]);
    }
    by_groups(floors, [&](auto group, std::size_t k0) {
      add_floors<decltype(group)::value>(f, t0, n, k0, mean.data(), peak.data());
    });
  }
  out.peak_base_shear = peak_shear.result();
  out.rms_base_shear = std::sqrt(squares / steps);
  out.largest_base_shear = largest_shear.result();
  out.peak_moment = peak_moment.result();
  out.largest_moment = largest_moment.result();
  Largest peak_force;
  for (std::size_t k = 0; k < floors; ++k) {
    // A NaN makes the floor's sum NaN, and nothing else does but infinities
    // of both signs: only then are its forces looked through for one.
    if (std::isnan(mean[k])) {
      for (std::size_t t = 0; t < f.steps; ++t) {
        if (std::isnan(f(t, k))) {
          peak[k] = f(t, k);
          break;
        }
      }
    }
    peak_force.take(peak[k]);
    mean[k] /= steps;
  }
  out.peak_floor_force = peak_force.result();
  std::vector<double>& sigma = out.floor_sigma;
  sigma.resize(floors);
  by_groups(floors, [&](auto group, std::size_t k0) {
    add_deviations<decltype(group)::value>(f, k0, mean.data(), sigma.data());
  });
  for (std::size_t k = 0; k < floors; ++k) {
    sigma[k] = std::sqrt(sigma[k] / steps);
  }
  return out;
}

}  // namespace

RecordLoads record_loads(const double* forces, int steps, int floors, ForceLayout layout,
                         const double* elevations) {
  const auto rows = static_cast<std::size_t>(steps);
  const auto columns = static_cast<std::size_t>(floors);
  if (layout == ForceLayout::kRowMajor) {
    return loads_of(Table<ForceLayout::kRowMajor>{forces, rows, columns}, elevations);
  }
  return loads_of(Table<ForceLayout::kColumnMajor>{forces, rows, columns}, elevations);
}
