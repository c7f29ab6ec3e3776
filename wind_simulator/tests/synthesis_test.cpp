#include "synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fft.h"
#include "site_model.h"
#include "work_arrays.h"

namespace {

// v[a] = (2/6000) sum_{m<2999} Re(Q_m e^{2 pi i (m+1) a / 6000})
//        + (1/6000) |Q_2999| (-1)^a, summed in long double with exactly
// reduced angles.
std::vector<long double> direct_series(const creal_T* q) {
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<long double> c(kNumSteps);
  std::vector<long double> s(kNumSteps);
  for (int j = 0; j < kNumSteps; j++) {
    c[j] = std::cos(2.0L * pi * j / kNumSteps);
    s[j] = std::sin(2.0L * pi * j / kNumSteps);
  }
  const long double nyquist =
      std::hypot(static_cast<long double>(q[2999].re), static_cast<long double>(q[2999].im));
  std::vector<long double> v(kNumSteps);
  for (int a = 0; a < kNumSteps; a++) {
    long double sum = 0.0L;
    for (int m = 0; m < kNumFrequencies - 1; m++) {
      const int j = static_cast<int>((static_cast<long>(m + 1) * a) % kNumSteps);
      sum += q[m].re * c[j] - q[m].im * s[j];
    }
    v[a] = 2.0L * sum / kNumSteps + (a % 2 == 0 ? nyquist : -nyquist) / kNumSteps;
  }
  return v;
}

void expect_directly_summed_series(Synthesis synthesis) {
  const int n = 2;
  emxArray_creal_T* Q;
  emxArray_real_T* velocity;
  emxInit_creal_T(&Q, 2);
  emxInit_real_T(&velocity, 2);
  zeros_complex_2d(Q, kNumFrequencies, n);
  zeros_real_2d(velocity, kNumSteps, n);
  std::mt19937_64 rng(3);
  std::normal_distribution<double> normal;
  for (int k = 0; k < n; k++) {
    for (int m = 0; m < kNumFrequencies; m++) {
      // decaying like a wind spectrum, so small coefficients sit beside large ones
      const double scale = 50.0 / std::pow(1.0 + m, 0.8);
      const double re = normal(rng);
      const double im = normal(rng);
      Q->data[m + kNumFrequencies * k] = creal_T{scale * re, scale * im};
    }
  }
  RealSynthesis transform;
  if (synthesis == Synthesis::exact) {
    synthesize_velocity(Q, velocity);
  } else {
    synthesize_velocity_fast(Q, velocity, &transform);
  }
  for (int k = 0; k < n; k++) {
    const std::vector<long double> expected = direct_series(Q->data + kNumFrequencies * k);
    long double rms = 0.0L;
    long double worst = 0.0L;
    for (int a = 0; a < kNumSteps; a++) {
      rms += expected[a] * expected[a];
      worst = std::max(worst, std::fabs(velocity->data[a + kNumSteps * k] - expected[a]));
    }
    rms = std::sqrt(rms / kNumSteps);
    std::printf("floor %d: largest error %.3Le, %.3Le of the rms %.3Le\n", k, worst, worst / rms,
                rms);
    EXPECT_LT(worst, 1e-14L * rms) << "floor " << k;
  }
  emxFree_real_T(&velocity);
  emxFree_creal_T(&Q);
}

// Each floor's series is the inverse DFT of its Hermitian spectrum. The
// exact path runs three 16384-point radix-2 passes (rms error of order
// log2(16384) * 2^-53 = 1.6e-15 of the rms each) and three chirp products of
// about 2^-53 each, about 5e-15 in all; the fast path one 3000-point pass of
// six stages and a packing step, less. The bound on the worst sample, 1e-14
// of the series' rms, leaves room for the tail of that error.
TEST(Synthesis, MatchesDirectlySummedInverseDft) {
  for (const Synthesis synthesis : {Synthesis::exact, Synthesis::fast}) {
    SCOPED_TRACE(synthesis == Synthesis::exact ? "exact" : "fast");
    expect_directly_summed_series(synthesis);
  }
}

TEST(Synthesis, NoFloorsPreparesNoTransform) {
  emxArray_creal_T* Q;
  emxArray_real_T* velocity;
  emxInit_creal_T(&Q, 2);
  emxInit_real_T(&velocity, 2);
  zeros_complex_2d(Q, kNumFrequencies, 0);
  zeros_real_2d(velocity, kNumSteps, 0);
  costab[1] = -7.0;
  synthesize_velocity(Q, velocity);
  EXPECT_EQ(-7.0, costab[1]);
  emxFree_real_T(&velocity);
  emxFree_creal_T(&Q);
}

}  // namespace
