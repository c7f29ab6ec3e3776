/*
 * Pins the generator's output and checks how it behaves across calls, array shapes and threads.
 * Expected values are constants or come from stream(), which draws one variate at a time and so
 * serves as the reference for the arrays b_randn fills. Each test reseeds before it draws, because
 * the state outlives a test on the same thread.
 */
#include "randn.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_bits.h"

namespace {

std::string twelveDigits(double value) {
  char text[32];
  // %g drops trailing zeros, so an expected text such as 1.1649535105 has eleven digits where the
  // twelfth is 0.
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

std::vector<double> stream(double seed, int count) {
  randn(seed);
  // The draws advance this local copy, so a test that goes on to b_randn calls randn again itself.
  uint32_t s = randn_state();
  std::vector<double> values;
  for (int i = 0; i < count; i++) {
    values.push_back(eml_rand_mcg16807(&s));
  }
  return values;
}

TEST(Randn, ReseedingTable) {
  struct Case {
    double seed;
    uint32_t state;
  };
  // The states show the seed's 16-bit halves swapped: 50 gives 50 * 65536 = 3276800 and 65536
  // gives 1, while bit 15 keeps its place, so 32768 maps to itself. Seeds that truncate to zero,
  // negative ones and NaN share one nonzero state, since a multiplicative generator never leaves
  // zero. Large seeds end at 2147483646, one below the modulus.
  const Case cases[] = {
      {0.0, 1144108930u},
      {-3.0, 1144108930u},
      {0.9, 1144108930u},
      {std::numeric_limits<double>::quiet_NaN(), 1144108930u},
      {1.0, 65536u},
      {50.0, 3276800u},
      {32768.0, 32768u},
      {65536.0, 1u},
      {305419896.0, 1450709556u},
      {2147483647.0, 2147483646u},
      {4294967295.0, 2147483646u},
      {4294967296.0, 2147483646u},
      {1e300, 2147483646u},
  };
  for (const Case& c : cases) {
    randn(c.seed);
    EXPECT_EQ(randn_state(), c.state) << "seed " << c.seed;
  }
}

TEST(Randn, FirstVariatesToTwelveDigits) {
  struct Case {
    double seed;
    const char* values[5];
  };
  const Case cases[] = {
      {0.0,
       {"1.1649535105", "0.626839082632", "0.0750801546777", "0.351606902769", "-0.696512535164"}},
      {50.0,
       {"0.041007578333", "0.128929308227", "1.93913771947", "-0.401937139268", "1.97761839583"}},
      {1.0,
       {"0.979448879095", "-0.265611268124", "-0.548372720057", "-0.0962679550524",
        "-1.3806708658"}},
  };
  for (const Case& c : cases) {
    const std::vector<double> values = stream(c.seed, 5);
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(twelveDigits(values[i]), c.values[i]) << "seed " << c.seed << " variate " << i;
    }
  }
}

// Regression pin of the exact bits observed for the first variates.
TEST(Randn, FirstVariatesExactBits) {
  struct Case {
    double seed;
    uint64_t bits[3];
  };
  const Case cases[] = {
      {0.0, {0x3FF2A3A64ACF5F15u, 0x3FE40F10D5F85993u, 0x3FB33873F8EB553Eu}},
      {50.0, {0x3FA4FEF1FFA83A47u, 0x3FC080C16D2A9F8Bu, 0x3FFF06B545F90AD2u}},
      {1.0, {0x3FEF57A52CFA2F82u, 0xBFD0FFC667829F1Du, 0xBFE18C44F2553F8Bu}},
  };
  for (const Case& c : cases) {
    const std::vector<double> values = stream(c.seed, 3);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(bitsOf(values[i]), c.bits[i]) << "seed " << c.seed << " variate " << i;
    }
  }
}

TEST(Randn, FillsColumnsInStreamOrderAndContinues) {
  const std::vector<double> expected = stream(7.0, 24000);
  emxArray_real_T* r;
  emxInit_real_T(&r, 2);
  randn(7.0);
  b_randn(4.0, r);
  ASSERT_EQ(r->size[0], 3000);
  ASSERT_EQ(r->size[1], 4);
  for (int k = 0; k < 12000; k++) {
    ASSERT_EQ(bitsOf(r->data[k]), bitsOf(expected[k])) << k;
  }
  // Without reseeding, the second fill must take up the stream at draw 12000, where the first
  // stopped.
  b_randn(4.0, r);
  for (int k = 0; k < 12000; k++) {
    ASSERT_EQ(bitsOf(r->data[k]), bitsOf(expected[12000 + k])) << k;
  }
  emxFree_real_T(&r);
}

TEST(Randn, ColumnCountIsTruncated) {
  emxArray_real_T* r;
  emxInit_real_T(&r, 2);
  randn(1.0);
  b_randn(2.9, r);
  EXPECT_EQ(r->size[0], 3000);
  EXPECT_EQ(r->size[1], 2);
  const uint32_t before = randn_state();
  // Zero columns still shape the array as 3000 x 0 but must consume no draw.
  b_randn(0.0, r);
  EXPECT_EQ(r->size[0], 3000);
  EXPECT_EQ(r->size[1], 0);
  EXPECT_EQ(randn_state(), before);
  emxFree_real_T(&r);
}

// The stream is the calling thread's: another thread that reseeds and draws
// between this thread's reseeding and its draws leaves them as they were.
TEST(Randn, EachThreadHasItsOwnStream) {
  const std::vector<double> expected = stream(7.0, 3000);
  emxArray_real_T* r;
  emxInit_real_T(&r, 2);
  randn(7.0);
  std::thread other([] {
    emxArray_real_T* drawn;
    emxInit_real_T(&drawn, 2);
    randn(50.0);
    b_randn(2.0, drawn);
    emxFree_real_T(&drawn);
  });
  // Joining first puts the other thread's work wholly between randn(7.0) and the draws below, so a
  // shared state would show on every run.
  other.join();
  b_randn(1.0, r);
  for (int k = 0; k < 3000; k++) {
    ASSERT_EQ(bitsOf(r->data[k]), bitsOf(expected[k])) << k;
  }
  emxFree_real_T(&r);
}

// Mean, variance and lag-1 correlation of 3000 x 8 variates per seed. With
// n draws their standard errors are 1/sqrt(n), sqrt(2/n) and 1/sqrt(n);
// five standard errors make a false alarm about one in 10^6 per check.
TEST(Randn, MomentsOfStandardNormal) {
  emxArray_real_T* r;
  emxInit_real_T(&r, 2);
  for (double seed : {1.0, 2.0, 50.0, 12345.0}) {
    randn(seed);
    b_randn(8.0, r);
    const int n = 24000;
    double sum = 0.0;
    double sumSquares = 0.0;
    double sumLag = 0.0;
    for (int k = 0; k < n; k++) {
      sum += r->data[k];
      sumSquares += r->data[k] * r->data[k];
      // Pairs follow storage order, across column ends too; n draws give n - 1 of them, hence the
      // divisor below.
      if (k > 0) {
        sumLag += r->data[k] * r->data[k - 1];
      }
    }
    const double mean = sum / n;
    EXPECT_LT(std::fabs(mean), 5.0 / std::sqrt(n)) << "seed " << seed;
    // Taking the mean as exactly 0 lets the mean square stand for the variance. With n = 24000
    // this bound is about 0.046 and the other two about 0.032.
    EXPECT_LT(std::fabs(sumSquares / n - 1.0), 5.0 * std::sqrt(2.0 / n)) << "seed " << seed;
    EXPECT_LT(std::fabs(sumLag / (n - 1)), 5.0 / std::sqrt(n)) << "seed " << seed;
  }
  emxFree_real_T(&r);
}

}  // namespace
