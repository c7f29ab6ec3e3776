#include "fft.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "randn.h"
#include "simd_level.h"
#include "test_bits.h"

namespace {

const double kPi = 3.141592653589793;

void prepare() {
  generate_twiddle_tables(costab, sintab, isintab);
  bluesteinSetup(wwc);
  r2br_r2dit_trig(wwc, costab, sintab, dcv0);
}

// Reproducible test input drawn from the normal stream.
std::vector<creal_T> randomSpectrum(double seed, int n) {
  randn(seed);
  uint32_t s = randn_state();
  std::vector<creal_T> x(n);
  for (creal_T& v : x) {
    const double re = eml_rand_mcg16807(&s);
    const double im = eml_rand_mcg16807(&s);
    v.re = re;
    v.im = im;
  }
  return x;
}

uint64_t fnv1a(const creal_T* z, int n) {
  uint64_t hash = 14695981039346656037u;
  for (int k = 0; k < n; k++) {
    for (uint64_t word : {bitsOf(z[k].re), bitsOf(z[k].im)}) {
      for (int b = 0; b < 64; b += 8) {
        hash ^= (word >> b) & 0xFFu;
        hash *= 1099511628211u;
      }
    }
  }
  return hash;
}

TEST(Fft, TwiddleTableFacts) {
  generate_twiddle_tables(costab, sintab, isintab);
  EXPECT_EQ(bitsOf(costab[0]), bitsOf(1.0));
  EXPECT_EQ(bitsOf(sintab[0]), bitsOf(0.0));
  EXPECT_EQ(costab[2048], 0.7071067811865476);
  EXPECT_EQ(bitsOf(costab[4096]), bitsOf(0.0));
  EXPECT_EQ(sintab[4096], -1.0);
  EXPECT_EQ(costab[8192], -1.0);
  EXPECT_EQ(bitsOf(sintab[8192]), bitsOf(-0.0));
  for (int j = 1; j <= 8192; j++) {
    ASSERT_EQ(bitsOf(sintab[j]), bitsOf(-isintab[j])) << j;
  }
}

// Guards the index arithmetic of the quarter-wave folding: every entry is
// the cosine or sine of its own angle to within rounding.
TEST(Fft, TwiddleTablesFollowTheirAngles) {
  generate_twiddle_tables(costab, sintab, isintab);
  double worst = 0.0;
  for (int j = 0; j <= 8192; j++) {
    const double angle = 2.0 * kPi * j / 16384.0;
    worst = std::fmax(worst, std::fabs(costab[j] - std::cos(angle)));
    worst = std::fmax(worst, std::fabs(sintab[j] + std::sin(angle)));
  }
  std::printf("largest twiddle deviation %.3g\n", worst);
  EXPECT_LT(worst, 1e-15);
}

TEST(Fft, ChirpFacts) {
  bluesteinSetup(wwc);
  EXPECT_EQ(bitsOf(wwc[5999].re), bitsOf(1.0));
  EXPECT_EQ(bitsOf(wwc[5999].im), bitsOf(0.0));
  for (int d = 600; d <= 5999; d += 600) {
    for (int index : {5999 + d, 5999 - d}) {
      EXPECT_EQ(bitsOf(wwc[index].re), bitsOf(1.0)) << d;
      EXPECT_EQ(bitsOf(wwc[index].im), bitsOf(-0.0)) << d;
    }
  }
  for (int index : {0, 11998}) {
    EXPECT_EQ(bitsOf(wwc[index].re), bitsOf(wwc[5998].re));
    EXPECT_EQ(bitsOf(wwc[index].im), bitsOf(wwc[5998].im));
  }
  // The reference reduces d*d mod 12000 too: an angle of up to 18850 rad
  // would carry a rounding error of 4e-12 by itself. The chirp's own angle,
  // below 2*pi, is rounded twice (ulp 8.9e-16 near 2*pi).
  double worst = 0.0;
  for (int d = -5999; d <= 5999; d++) {
    const long double angle = 3.141592653589793238L * ((d * d) % 12000) / 6000.0L;
    worst = std::fmax(worst, std::hypot(wwc[5999 + d].re - static_cast<double>(std::cos(angle)),
                                        wwc[5999 + d].im + static_cast<double>(std::sin(angle))));
  }
  std::printf("largest chirp deviation %.3g\n", worst);
  EXPECT_LT(worst, 2e-15);
}

TEST(Fft, ImpulseResponses) {
  generate_twiddle_tables(costab, sintab, isintab);
  static creal_T x[16384];
  static creal_T y[16384];

  // At input 1 the output is the forward twiddle itself, with no rounding.
  // Index 8192 comes out of a unit butterfly as 0 - 0 = +0 where the table
  // holds -0, so there only the values agree.
  x[1].re = 1.0;
  r2br_r2dit_trig_impl(x, costab, sintab, y);
  for (int k = 0; k < 8192; k++) {
    ASSERT_EQ(bitsOf(y[k].re), bitsOf(costab[k])) << k;
    ASSERT_EQ(bitsOf(y[k].im), bitsOf(sintab[k])) << k;
  }
  EXPECT_EQ(y[8192].re, costab[8192]);
  EXPECT_EQ(y[8192].im, sintab[8192]);
  x[1].re = 0.0;

  x[0].re = 1.0;
  r2br_r2dit_trig(x, costab, sintab, y);
  for (int k = 0; k < 16384; k++) {
    ASSERT_EQ(y[k].re, 1.0) << k;
    ASSERT_EQ(y[k].im, 0.0) << k;
  }
  b_r2br_r2dit_trig(x, costab, isintab, y);
  for (int k = 0; k < 16384; k++) {
    ASSERT_EQ(y[k].re, 6.103515625e-05) << k;
    ASSERT_EQ(y[k].im, 0.0) << k;
  }
}

TEST(Fft, InverseUndoesForward) {
  generate_twiddle_tables(costab, sintab, isintab);
  const std::vector<creal_T> x = randomSpectrum(3.0, 16384);
  static creal_T spectrum[16384];
  static creal_T back[16384];
  r2br_r2dit_trig(x.data(), costab, sintab, spectrum);
  b_r2br_r2dit_trig(spectrum, costab, isintab, back);
  double worst = 0.0;
  for (int k = 0; k < 11999; k++) {
    worst = std::fmax(worst, std::hypot(back[k].re - x[k].re, back[k].im - x[k].im));
  }
  // The forward transform of the 11999-element input zero-pads it.
  for (int k = 11999; k < 16384; k++) {
    worst = std::fmax(worst, std::hypot(back[k].re, back[k].im));
  }
  std::printf("round-trip error %.3g\n", worst);
  EXPECT_LT(worst, 1e-13);
}

TEST(Fft, BluesteinMatchesDirectInverseDft) {
  prepare();
  for (double seed : {1.0, 2.0, 3.0}) {
    const std::vector<creal_T> x = randomSpectrum(seed, 6000);
    std::vector<creal_T> z(6000);
    bluestein_ifft(x.data(), z.data());
    // Exact twiddles: k*n is reduced mod 6000 before forming the angle.
    std::vector<double> c(6000);
    std::vector<double> s(6000);
    for (int j = 0; j < 6000; j++) {
      c[j] = std::cos(2.0 * kPi * j / 6000.0);
      s[j] = std::sin(2.0 * kPi * j / 6000.0);
    }
    double worst = 0.0;
    double largest = 0.0;
    for (int n = 0; n < 6000; n++) {
      long double re = 0.0L;
      long double im = 0.0L;
      for (int k = 0; k < 6000; k++) {
        const int j = static_cast<int>((static_cast<long>(k) * n) % 6000);
        re += static_cast<long double>(x[k].re) * c[j] - static_cast<long double>(x[k].im) * s[j];
        im += static_cast<long double>(x[k].re) * s[j] + static_cast<long double>(x[k].im) * c[j];
      }
      const double dre = static_cast<double>(re / 6000.0L);
      const double dim = static_cast<double>(im / 6000.0L);
      largest = std::fmax(largest, std::hypot(dre, dim));
      worst = std::fmax(worst, std::hypot(z[n].re - dre, z[n].im - dim));
    }
    std::printf("seed %g: error %.3g of largest magnitude %.3g (%.3g relative)\n", seed, worst,
                largest, worst / largest);
    EXPECT_LT(worst, 1e-12 * largest) << "seed " << seed;
  }
}

TEST(Fft, BluesteinSpecialInputs) {
  prepare();
  static creal_T x[6000];
  static creal_T z[6000];

  x[0].re = 1.0;
  bluestein_ifft(x, z);
  for (int n = 0; n < 6000; n++) {
    ASSERT_NEAR(z[n].re, 1.0 / 6000.0, 1e-17) << n;
    ASSERT_NEAR(z[n].im, 0.0, 1e-17) << n;
  }

  for (creal_T& v : x) {
    v.re = 1.0;
  }
  bluestein_ifft(x, z);
  EXPECT_NEAR(z[0].re, 1.0, 1e-13);
  EXPECT_NEAR(z[0].im, 0.0, 1e-13);
  for (int n = 1; n < 6000; n++) {
    ASSERT_NEAR(z[n].re, 0.0, 1e-13) << n;
    ASSERT_NEAR(z[n].im, 0.0, 1e-13) << n;
  }

  // A zero part of the product is written as +0, whatever its sign was.
  for (creal_T& v : x) {
    v.re = 0.0;
    v.im = -0.0;
  }
  bluestein_ifft(x, z);
  for (int n = 0; n < 6000; n++) {
    ASSERT_EQ(bitsOf(z[n].im), 0u) << n;
  }
}

// The work buffers are shared by every column: a column's result must not
// depend on what ran before it.
TEST(Fft, ColumnsAreIndependentOfPreviousColumns) {
  prepare();
  const std::vector<creal_T> a = randomSpectrum(11.0, 6000);
  const std::vector<creal_T> b = randomSpectrum(12.0, 6000);
  std::vector<creal_T> first(6000);
  std::vector<creal_T> again(6000);
  bluestein_ifft(b.data(), first.data());
  bluestein_ifft(a.data(), again.data());
  bluestein_ifft(b.data(), again.data());
  EXPECT_EQ(fnv1a(first.data(), 6000), fnv1a(again.data(), 6000));
}

// Which NaN an operation on two NaNs gives depends on the order in which
// the compiler hands over the operands of a commutative operation; no NaN
// ever reaches an EVENT file (the run ends on one).
bool sameBitsOrBothNaN(double a, double b) {
  return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// The transform in vector lanes against the scalar one, bit for bit: random
// spectra, spectra with signed zeros, infinities and NaN in single
// elements, sparse and constant ones.
TEST(Fft, EveryVariantGivesTheScalarBits) {
  prepare();
  std::vector<std::vector<creal_T>> inputs;
  for (double seed : {1.0, 2.0, 3.0}) {
    inputs.push_back(randomSpectrum(seed, 6000));
  }
  std::vector<creal_T> special = randomSpectrum(4.0, 6000);
  const double values[] = {0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::nan(""), 1e300, 5e-324};
  for (int k = 0; k < 6000; k += 7) {
    special[k].re = values[k % 7];
    special[k + 3 < 6000 ? k + 3 : k].im = values[(k / 7) % 7];
  }
  inputs.push_back(special);
  std::vector<creal_T> zeros(6000, creal_T{-0.0, -0.0});
  inputs.push_back(zeros);
  zeros[2999] = creal_T{HUGE_VAL, 0.0};
  inputs.push_back(zeros);
  inputs.push_back(std::vector<creal_T>(6000, creal_T{1.0, -1.0}));
  std::vector<creal_T> z(6000);
  std::vector<creal_T> scalar(6000);
  for (size_t i = 0; i < inputs.size(); i++) {
    SCOPED_TRACE(i);
    bluestein_ifft(inputs[i].data(), z.data());
    simd_level_cap(SimdLevel::kBaseline);
    bluestein_ifft(inputs[i].data(), scalar.data());
    simd_level_cap(SimdLevel::kAvx512);
    for (int k = 0; k < 6000; k++) {
      ASSERT_TRUE(sameBitsOrBothNaN(scalar[k].re, z[k].re)) << k;
      ASSERT_TRUE(sameBitsOrBothNaN(scalar[k].im, z[k].im)) << k;
    }
  }
}

// Regression pin of the exact output bits (checked once against a separate
// transcription of the algorithm): a faster kernel must reproduce them,
// since every floor's force series is built on them.
TEST(Fft, PinnedOutputBits) {
  prepare();
  EXPECT_EQ(fnv1a(dcv0, 16384), 14620710801698678826u);
  const std::vector<creal_T> x = randomSpectrum(50.0, 6000);
  std::vector<creal_T> z(6000);
  bluestein_ifft(x.data(), z.data());
  EXPECT_EQ(fnv1a(z.data(), 6000), 5459302665828412722u);
}

}  // namespace
