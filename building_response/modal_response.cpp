#include "modal_response.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "simd_level.h"
#include "static_response.h"

namespace {

// Steps handled together: the modal loads and the floor quantities of a
// block are matrix products whose rows stay in the first-level cache.
constexpr int kBlock = 32;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

void check_force(double f, const std::string& where) {
  if (!std::isfinite(f)) {
    throw std::invalid_argument("force " + where + " must be finite, not " + number(f));
  }
}

// Element (i, c) of in times m, all n x n row-major except in (i rows of
// n): the sum over r from 0 up, the order every path below keeps.
double element(int n, const double* in, const double* m, int i, int c) {
  double sum = 0.0;
  for (int r = 0; r < n; r++) {
    sum = sum +
          in[static_cast<std::ptrdiff_t>(i) * n + r] * m[static_cast<std::ptrdiff_t>(r) * n + c];
  }
  return sum;
}

// Vectors of two and four doubles: every operation on them is the same
// operation on each lane, rounded as the scalar one.
typedef double Pair __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));

// Rows of in that share each row of m read.
constexpr int kTileRows = 4;

// Columns [c, c + 2 lanes) of rows [i, i + kTileRows) of in times m: the
// 2 * kTileRows vector sums stay in registers while r runs.
template <typename Vec>
inline __attribute__((always_inline)) void tile(int n, const double* in, const double* m,
                                                double* out, int i, int c) {
  constexpr int kLanes = sizeof(Vec) / sizeof(double);
  Vec sum[kTileRows][2] = {};
  for (int r = 0; r < n; r++) {
    const double* row = m + static_cast<std::ptrdiff_t>(r) * n + c;
    Vec low, high;
    std::memcpy(&low, row, sizeof low);
    std::memcpy(&high, row + kLanes, sizeof high);
    for (int t = 0; t < kTileRows; t++) {
      const double x = in[static_cast<std::ptrdiff_t>(i + t) * n + r];
      sum[t][0] = sum[t][0] + x * low;
      sum[t][1] = sum[t][1] + x * high;
    }
  }
  for (int t = 0; t < kTileRows; t++) {
    double* o = out + static_cast<std::ptrdiff_t>(i + t) * n + c;
    std::memcpy(o, &sum[t][0], sizeof(Vec));
    std::memcpy(o + kLanes, &sum[t][1], sizeof(Vec));
  }
}

// out (rows x n) = in (rows x n) times m (n x n), all row-major: tiles of
// Vec, the columns left over in tiles of Pair, the last odd column and the
// last rows by element(). Every path sums each element in element()'s order.
template <typename Vec>
inline __attribute__((always_inline)) void multiply_lanes(int rows, int n, const double* in,
                                                          const double* m, double* out) {
  constexpr int kWide = 2 * sizeof(Vec) / sizeof(double);
  const int tiledRows = rows - rows % kTileRows;
  const int wide = n - n % kWide;
  const int paired = n - n % 4;
  // Column strips outside, so that a strip of m stays in the first-level
  // cache for every row of in.
  for (int c = 0; c < wide; c += kWide) {
    for (int i = 0; i < tiledRows; i += kTileRows) {
      tile<Vec>(n, in, m, out, i, c);
    }
  }
  for (int c = wide; c < paired; c += 4) {
    for (int i = 0; i < tiledRows; i += kTileRows) {
      tile<Pair>(n, in, m, out, i, c);
    }
  }
  for (int i = 0; i < tiledRows; i += kTileRows) {
    for (int t = 0; t < kTileRows; t++) {
      for (int c = paired; c < n; c++) {
        out[static_cast<std::ptrdiff_t>(i + t) * n + c] = element(n, in, m, i + t, c);
      }
    }
  }
  for (int i = tiledRows; i < rows; i++) {
    for (int c = 0; c < n; c++) {
      out[static_cast<std::ptrdiff_t>(i) * n + c] = element(n, in, m, i, c);
    }
  }
}

void multiply_baseline(int rows, int n, const double* in, const double* m, double* out) {
  multiply_lanes<Pair>(rows, n, in, m, out);
}

__attribute__((target("avx2"))) void multiply_avx2(int rows, int n, const double* in,
                                                   const double* m, double* out) {
  multiply_lanes<Quad>(rows, n, in, m, out);
}

void multiply(int rows, int n, const double* in, const double* m, double* out) {
  if (simd_level() == SimdLevel::kBaseline) {
    multiply_baseline(rows, n, in, m, out);
  } else {
    multiply_avx2(rows, n, in, m, out);
  }
}

// The state of every mode and the buffers of one block of steps.
class Stepper {
 public:
  Stepper(const ResponseModel& model, const ForceSeries& forces, const double* meanForces)
      : model_(model), forces_(forces), n_(model.modes.floors) {
    if (forces.floors != n_) {
      throw std::invalid_argument("the forces have " + std::to_string(forces.floors) +
                                  " floors, the building " + std::to_string(n_));
    }
    if (forces.steps < 0) {
      throw std::invalid_argument("the forces have " + std::to_string(forces.steps) + " steps");
    }
    const size_t block = static_cast<size_t>(kBlock) * n_;
    for (std::vector<double>* v : {&f_, &p_, &q_, &a_, &u_, &drift_, &acc_}) {
      v->assign(block, 0.0);
    }
    for (std::vector<double>* v : {&qState_, &vState_, &pLast_}) {
      v->assign(n_, 0.0);
    }
    if (meanForces != nullptr) {
      for (int k = 0; k < n_; k++) {
        check_force(meanForces[k], "of the mean at floor " + std::to_string(k));
      }
      const StaticResponse s = static_response(model.building, meanForces);
      staticU_ = s.displacement;
      staticDrift_ = s.drift;
    }
  }

  int floors() const {
    return n_;
  }
  // Steps [start, start + rows) into the block's u, drift and acceleration.
  void block(int start, int rows) {
    load(start, rows);
    multiply(rows, n_, f_.data(), model_.by_floor.data(), p_.data());
    for (int i = 0; i < rows; i++) {
      advance(start + i, i);
    }
    multiply(rows, n_, q_.data(), model_.modes.shape.data(), u_.data());
    multiply(rows, n_, a_.data(), model_.modes.shape.data(), acc_.data());
    for (int i = 0; i < rows; i++) {
      const double* u = u_.data() + static_cast<std::ptrdiff_t>(i) * n_;
      double* drift = drift_.data() + static_cast<std::ptrdiff_t>(i) * n_;
      drift[0] = u[0];
      for (int k = 1; k < n_; k++) {
        drift[k] = u[k] - u[k - 1];
      }
    }
    if (!staticU_.empty()) {
      for (int i = 0; i < rows; i++) {
        double* u = u_.data() + static_cast<std::ptrdiff_t>(i) * n_;
        double* drift = drift_.data() + static_cast<std::ptrdiff_t>(i) * n_;
        for (int k = 0; k < n_; k++) {
          u[k] = u[k] + staticU_[k];
          drift[k] = drift[k] + staticDrift_[k];
        }
      }
    }
  }
  const double* displacement() const {
    return u_.data();
  }
  const double* drift() const {
    return drift_.data();
  }
  const double* acceleration() const {
    return acc_.data();
  }

 private:
  void load(int start, int rows) {
    for (int i = 0; i < rows; i++) {
      const double* step =
          forces_.data + static_cast<std::ptrdiff_t>(start + i) * forces_.step_stride;
      double* f = f_.data() + static_cast<std::ptrdiff_t>(i) * n_;
      for (int k = 0; k < n_; k++) {
        f[k] = step[k * forces_.floor_stride];
        if (!std::isfinite(f[k])) {
          check_force(f[k],
                      "at step " + std::to_string(start + i) + ", floor " + std::to_string(k));
        }
      }
    }
  }
  // Mode states to step `step` (row i of the block), then its modal
  // displacements and accelerations.
  void advance(int step, int i) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(i) * n_;
    const double* __restrict p = p_.data() + row;
    double* __restrict q = qState_.data();
    double* __restrict v = vState_.data();
    double* __restrict last = pLast_.data();
    const SdofRecurrence* __restrict r = model_.step.data();
    if (step > 0) {
      for (int j = 0; j < n_; j++) {
        const double qNext = ((r[j].a * q[j] + r[j].b * v[j]) + r[j].c * last[j]) + r[j].d * p[j];
        const double vNext =
            ((r[j].av * q[j] + r[j].bv * v[j]) + r[j].cv * last[j]) + r[j].dv * p[j];
        q[j] = qNext;
        v[j] = vNext;
      }
    }
    double* __restrict qOut = q_.data() + row;
    double* __restrict aOut = a_.data() + row;
    const double* __restrict tzw = model_.two_zeta_omega.data();
    const double* __restrict w2 = model_.omega_squared.data();
    for (int j = 0; j < n_; j++) {
      qOut[j] = q[j];
      aOut[j] = (p[j] - tzw[j] * v[j]) - w2[j] * q[j];
      last[j] = p[j];
    }
  }

  const ResponseModel& model_;
  const ForceSeries& forces_;
  const int n_;
  // Block rows (kBlock x n): forces, modal loads, modal displacements and
  // accelerations, floor displacements, drifts and accelerations.
  std::vector<double> f_, p_, q_, a_, u_, drift_, acc_;
  // Per mode: displacement, velocity and load at the last step made.
  std::vector<double> qState_, vState_, pLast_;
  std::vector<double> staticU_, staticDrift_;
};

}  // namespace

ResponseModel response_model(const ShearBuilding& building, const BuildingModes& modes, double dt) {
  check_shear_building(building);
  if (!std::isfinite(dt) || !(dt > 0.0)) {
    throw std::invalid_argument("time step must be finite and above 0, not " + number(dt));
  }
  const int n = modes.floors;
  if (static_cast<size_t>(n) != building.mass.size()) {
    throw std::invalid_argument("the modes are those of another building");
  }
  ResponseModel m;
  m.building = building;
  m.modes = modes;
  m.dt = dt;
  m.by_floor.resize(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; j++) {
    for (int k = 0; k < n; k++) {
      m.by_floor[static_cast<size_t>(k) * n + j] = modes.shape[static_cast<size_t>(j) * n + k];
    }
  }
  for (int j = 0; j < n; j++) {
    const double w = modes.omega[j];
    m.step.push_back(sdof_recurrence(w, building.damping, dt));
    m.two_zeta_omega.push_back((2.0 * building.damping) * w);
    m.omega_squared.push_back(w * w);
  }
  return m;
}

ResponseHistory response_history(const ResponseModel& model, const ForceSeries& forces,
                                 const double* meanForces) {
  Stepper stepper(model, forces, meanForces);
  const int n = stepper.floors();
  ResponseHistory h;
  h.steps = forces.steps;
  h.floors = n;
  const size_t size = static_cast<size_t>(forces.steps) * n;
  h.displacement.resize(size);
  h.drift.resize(size);
  h.acceleration.resize(size);
  for (int start = 0; start < forces.steps; start += kBlock) {
    const int rows = std::min(kBlock, forces.steps - start);
    stepper.block(start, rows);
    const size_t at = static_cast<size_t>(start) * n;
    const size_t count = static_cast<size_t>(rows) * n;
    std::copy_n(stepper.displacement(), count, h.displacement.begin() + at);
    std::copy_n(stepper.drift(), count, h.drift.begin() + at);
    std::copy_n(stepper.acceleration(), count, h.acceleration.begin() + at);
  }
  return h;
}

ResponsePeaks response_peaks(const ResponseModel& model, const ForceSeries& forces,
                             const double* meanForces) {
  Stepper stepper(model, forces, meanForces);
  const int n = stepper.floors();
  ResponsePeaks peaks;
  peaks.displacement.assign(n, 0.0);
  peaks.drift.assign(n, 0.0);
  peaks.acceleration.assign(n, 0.0);
  const auto keep = [n](int rows, const double* values, std::vector<double>& peak) {
    for (int i = 0; i < rows; i++) {
      const double* row = values + static_cast<std::ptrdiff_t>(i) * n;
      for (int k = 0; k < n; k++) {
        peak[k] = std::max(peak[k], std::fabs(row[k]));
      }
    }
  };
  for (int start = 0; start < forces.steps; start += kBlock) {
    const int rows = std::min(kBlock, forces.steps - start);
    stepper.block(start, rows);
    keep(rows, stepper.displacement(), peaks.displacement);
    keep(rows, stepper.drift(), peaks.drift);
    keep(rows, stepper.acceleration(), peaks.acceleration);
  }
  return peaks;
}
