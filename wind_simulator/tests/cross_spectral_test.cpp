#include "cross_spectral.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "exp_lanes.h"
#include "factorisation.h"
#include "literal_frequency.h"
#include "math_routines.h"
#include "rt_nonfinite.h"
#include "simd_level.h"
#include "site_model.h"

namespace {

struct Floors {
  std::vector<double> z;
  std::vector<double> U;
  double K;
};

// A building as the site model makes it, with random story heights.
Floors random_building(int n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> story(0.5, 6.0);
  std::uniform_real_distribution<double> speed(20.0, 70.0);
  const ExposureConstants e = exposure_constants("ABCD"[rng() % 4]);
  const double vb = speed(rng) * e.b;
  Floors b;
  double top = 0.0;
  for (int k = 0; k < n; k++) {
    top = top + story(rng);
    b.z.push_back(top);
    b.U.push_back(rt_powd_snf(top / 10.0, e.alpha) * vb);
  }
  b.K = spectral_scale(vb, log_term(e.z0));
  return b;
}

std::vector<creal_T> random_amplitudes(int n, std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  std::vector<creal_T> phi(n);
  for (creal_T& p : phi) {
    const double re = normal(rng);
    const double im = normal(rng);
    p = creal_T{re, im};
  }
  return phi;
}

struct Production {
  std::vector<creal_T> q;
  int stop;
};

Production production_frequency(double f, const Floors& b, const std::vector<creal_T>& phi) {
  const int n = static_cast<int>(b.z.size());
  CrossSpectralWork w;
  cross_spectral_init(&w, b.z.data(), b.U.data(), n, b.K);
  Production out{std::vector<creal_T>(n), 0};
  out.stop = cross_spectral_frequency(&w, f, phi.data(), 1, out.q.data(), 1);
  cross_spectral_release(&w);
  return out;
}

void expect_same_bits(const std::vector<creal_T>& expected, const std::vector<creal_T>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t r = 0; r < expected.size(); r++) {
    EXPECT_EQ(0, std::memcmp(&expected[r], &actual[r], sizeof(creal_T)))
        << "floor " << r << ": expected " << expected[r].re << " + " << expected[r].im << "i, got "
        << actual[r].re << " + " << actual[r].im << "i";
  }
}

class CrossSpectral : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_InitInfAndNaN(8);
  }
};

// Sizes around every multiple of the factorisation's row group and column
// block, at the lowest, a middle and the highest frequency and a few others.
TEST_F(CrossSpectral, MatchesLiteralEvaluationBitForBit) {
  std::mt19937_64 rng(20240);
  for (int n = 1; n <= 41; n++) {
    const Floors b = random_building(n, rng);
    for (int m : {0, 1499, 2999, static_cast<int>(rng() % 3000), static_cast<int>(rng() % 3000)}) {
      const std::vector<creal_T> phi = random_amplitudes(n, rng);
      const LiteralFrequency expected = literal_frequency(dv0[m], b.z, b.U, b.K, phi);
      const Production actual = production_frequency(dv0[m], b, phi);
      SCOPED_TRACE(testing::Message() << "n = " << n << ", m = " << m);
      EXPECT_EQ(n, expected.stop);
      EXPECT_EQ(expected.stop, actual.stop);
      expect_same_bits(expected.q, actual.q);
    }
  }
}

struct SpecialCase {
  const char* name;
  Floors floors;
  int m;
  int stop;
};

// Matrices that are singular, indefinite or hold special values, where the
// factorisation stops early and the weighting reads what it left behind.
std::vector<SpecialCase> special_cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      // coherence 1 between the first two: 0.999 keeps the matrix definite
      {"two floors at one elevation",
       {{4.0, 4.0, 8.0, 12.0}, {30.0, 30.0, 33.0, 35.0}, 300.0},
       10,
       4},
      {"zero mean speed at floor 2",
       {{4.0, 8.0, 12.0, 16.0, 20.0}, {30.0, 32.0, 0.0, 35.0, 36.0}, 300.0},
       100,
       2},
      {"NaN elevation at floor 1", {{4.0, nan, 12.0}, {30.0, 32.0, 34.0}, 300.0}, 100, 1},
      // a negative mean speed pair makes the coherence exceed 1
      {"indefinite at floor 2",
       {{10.0, 20.0, -30.0, 40.0}, {20.0, 25.0, -40.0, 30.0}, 300.0},
       59,
       2},
      {"zero spectral scale", {{4.0, 8.0, 12.0}, {30.0, 32.0, 34.0}, 0.0}, 500, 0},
      {"signed-zero elevation", {{-0.0, 3.0, 6.0}, {1.0, 2.0, 3.0}, 300.0}, 7, 0},
      // 2 S overflows, so the mirrored diagonal is infinite, not S
      {"diagonal near overflow", {{1.0, 1.5, 2.0}, {1.0, 1.0, 1.0}, 1.5e308}, 0, 1},
      {"infinite spectral scale", {{4.0, 8.0}, {30.0, 32.0}, inf}, 0, 0},
  };
}

TEST_F(CrossSpectral, SpecialMatricesMatchLiteralEvaluation) {
  std::mt19937_64 rng(7);
  for (const SpecialCase& c : special_cases()) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.floors.z.size());
    const std::vector<creal_T> phi = random_amplitudes(n, rng);
    const LiteralFrequency expected =
        literal_frequency(dv0[c.m], c.floors.z, c.floors.U, c.floors.K, phi);
    ASSERT_EQ(c.stop, expected.stop);
    const Production actual = production_frequency(dv0[c.m], c.floors, phi);
    EXPECT_EQ(expected.stop, actual.stop);
    expect_same_bits(expected.q, actual.q);
  }
}

// The comparisons above run the widest instruction set of this processor;
// the others must leave the same matrix bit for bit.
TEST_F(CrossSpectral, EveryInstructionSetFactorsAlike) {
  typedef int (*Factor)(double*, int, int, double*);
  std::vector<Factor> variants{factor_upper_baseline};
  if (simd_level_supported() != SimdLevel::kBaseline) {
    variants.push_back(factor_upper_avx2);
  }
  if (simd_level_supported() == SimdLevel::kAvx512) {
    variants.push_back(factor_upper_avx512);
  }
  std::vector<SpecialCase> cases = special_cases();
  std::mt19937_64 rng(31);
  for (int n = 1; n <= 41; n++) {
    for (int m : {0, 2999, static_cast<int>(rng() % 3000)}) {
      cases.push_back({"random building", random_building(n, rng), m, n});
    }
  }
  // Tall buildings take longer row groups; stops inside such a group.
  for (int n : {127, 128, 131, 134, 137}) {
    cases.push_back({"tall building", random_building(n, rng), static_cast<int>(rng() % 3000), n});
  }
  for (int stop : {129, 130, 133}) {
    Floors b = random_building(140, rng);
    b.U[stop] = 0.0;
    cases.push_back({"tall building, zero mean speed", b, 100, stop});
  }
  for (const SpecialCase& c : cases) {
    const int n = static_cast<int>(c.floors.z.size());
    SCOPED_TRACE(testing::Message() << c.name << ", n = " << n << ", m = " << c.m);
    CrossSpectralWork w;
    cross_spectral_init(&w, c.floors.z.data(), c.floors.U.data(), n, c.floors.K);
    const size_t table = static_cast<size_t>(n) * w.ld;
    cross_spectral_build(&w, dv0[c.m], w.rebuilt);
    std::vector<double> reference;
    for (Factor factor : variants) {
      std::copy(w.rebuilt, w.rebuilt + table, w.matrix);
      EXPECT_EQ(c.stop, factor(w.matrix, n, w.ld, w.scratch));
      if (reference.empty()) {
        reference.assign(w.matrix, w.matrix + table);
      } else {
        EXPECT_EQ(0, std::memcmp(reference.data(), w.matrix, table * sizeof(double)));
      }
    }
    cross_spectral_release(&w);
  }
}

// The matrix build in vector lanes with the vector exp, and the scalar one
// with the platform's exp, leave the same matrix bit for bit; tall
// buildings take the exponents below -512 and -745, where exp's rare paths
// run.
TEST_F(CrossSpectral, EveryVariantBuildsTheSameMatrix) {
  std::vector<SpecialCase> cases = special_cases();
  std::mt19937_64 rng(53);
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 64, 131}) {
    Floors b = random_building(n, rng);
    for (int m : {0, 1499, 2999, static_cast<int>(rng() % 3000)}) {
      cases.push_back({"random building", b, m, n});
    }
  }
  Floors tall = random_building(150, rng);
  for (int k = 0; k < 150; k++) {
    tall.z[k] = tall.z[k] * 3.0;
  }
  for (int m : {700, 2000, 2999}) {
    cases.push_back({"tall building", tall, m, 150});
  }
  for (const SpecialCase& c : cases) {
    const int n = static_cast<int>(c.floors.z.size());
    SCOPED_TRACE(testing::Message() << c.name << ", n = " << n << ", m = " << c.m);
    CrossSpectralWork w;
    cross_spectral_init(&w, c.floors.z.data(), c.floors.U.data(), n, c.floors.K);
    const size_t table = static_cast<size_t>(n) * w.ld;
    cross_spectral_build(&w, dv0[c.m], w.rebuilt);
    exp_lanes_allow(false);
    cross_spectral_build(&w, dv0[c.m], w.matrix);
    exp_lanes_allow(true);
    EXPECT_EQ(0, std::memcmp(w.rebuilt, w.matrix, table * sizeof(double)));
    simd_level_cap(SimdLevel::kBaseline);
    cross_spectral_build(&w, dv0[c.m], w.matrix);
    simd_level_cap(SimdLevel::kAvx512);
    EXPECT_EQ(0, std::memcmp(w.rebuilt, w.matrix, table * sizeof(double)));
    cross_spectral_release(&w);
  }
}

// A stop leaves values in the lower part of the working matrix; the next
// frequency, which factors completely, must not see them.
TEST_F(CrossSpectral, StoppedFrequencyLeavesNothingForTheNext) {
  const Floors b{{10.0, 20.0, -30.0, 40.0, 50.0}, {20.0, 25.0, -40.0, 30.0, 31.0}, 300.0};
  CrossSpectralWork w;
  cross_spectral_init(&w, b.z.data(), b.U.data(), 5, b.K);
  std::mt19937_64 rng(99);
  for (int m : {59, 0, 59, 2999}) {
    const std::vector<creal_T> phi = random_amplitudes(5, rng);
    std::vector<creal_T> q(5);
    const int stop = cross_spectral_frequency(&w, dv0[m], phi.data(), 1, q.data(), 1);
    const LiteralFrequency expected = literal_frequency(dv0[m], b.z, b.U, b.K, phi);
    SCOPED_TRACE(testing::Message() << "m = " << m);
    EXPECT_EQ(expected.stop, stop);
    expect_same_bits(expected.q, q);
  }
  cross_spectral_release(&w);
}

// Rows and columns of phi and Q are frequency and floor: every frequency
// reads and writes its own row.
TEST_F(CrossSpectral, StageFillsEveryRowFromItsOwnFrequency) {
  const int n = 6;
  std::mt19937_64 rng(5);
  const Floors b = random_building(n, rng);
  emxArray_real_T* z = emxCreateWrapper_real_T(const_cast<double*>(b.z.data()), 1, n);
  emxArray_real_T* U = emxCreateWrapper_real_T(const_cast<double*>(b.U.data()), 1, n);
  emxArray_creal_T* phi;
  emxArray_creal_T* Q;
  emxInit_creal_T(&phi, 2);
  emxInit_creal_T(&Q, 2);
  for (emxArray_creal_T* a : {phi, Q}) {
    a->size[0] = kNumFrequencies;
    a->size[1] = n;
    emxEnsureCapacity_creal_T(a, 0);
  }
  std::vector<std::vector<creal_T>> rows;
  for (int m = 0; m < kNumFrequencies; m++) {
    rows.push_back(random_amplitudes(n, rng));
    for (int k = 0; k < n; k++) {
      phi->data[m + kNumFrequencies * k] = rows[m][k];
    }
  }
  cross_spectral_stage(z, U, b.K, phi, Q);
  for (int m = 0; m < kNumFrequencies; m++) {
    const LiteralFrequency expected = literal_frequency(dv0[m], b.z, b.U, b.K, rows[m]);
    std::vector<creal_T> actual(n);
    for (int k = 0; k < n; k++) {
      actual[k] = Q->data[m + kNumFrequencies * k];
    }
    SCOPED_TRACE(testing::Message() << "m = " << m);
    expect_same_bits(expected.q, actual);
    if (HasFailure()) {
      break;
    }
  }
  emxFree_creal_T(&Q);
  emxFree_creal_T(&phi);
  emxDestroyArray_real_T(U);
  emxDestroyArray_real_T(z);
}

// One floor: the factor is the square root of the auto-spectrum.
TEST_F(CrossSpectral, OneFloorIsScaledRootOfAutoSpectrum) {
  const Floors b{{12.0}, {31.5}, 250.0};
  std::mt19937_64 rng(11);
  for (int m = 0; m < kNumFrequencies; m += 7) {
    const double f = dv0[m];
    const double S = ((b.z[0] * b.K) / b.U[0]) /
                     rt_powd_snf(((50.0 * f) * b.z[0]) / b.U[0] + 1.0, 1.6666666666666667);
    const std::vector<creal_T> phi = random_amplitudes(1, rng);
    const creal_T expected{kWeightScale * (std::sqrt(S) * phi[0].re),
                           kWeightScale * (std::sqrt(S) * phi[0].im)};
    expect_same_bits({expected}, production_frequency(f, b, phi).q);
  }
}

}  // namespace

// A mistyped digit of the weighting's factor would scale every force.
TEST(WeightScale, IsTheDoubleProductNotTheRoundedRoot) {
  EXPECT_EQ(kWeightScale, static_cast<double>(kNumSteps) * std::sqrt(1.0 / 1200.0));
  EXPECT_EQ(kWeightScale,
            std::nextafter(std::sqrt(30000.0), std::numeric_limits<double>::infinity()));
}
