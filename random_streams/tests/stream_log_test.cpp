#include "stream_log.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

static_assert(std::numeric_limits<long double>::digits >= 64,
              "the reference logarithm needs a long double wider than double");

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double fromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// The error of y in units of the last place of the true value (a normal
// double here: |log x| >= 2^-53 for x != 1).
double ulpError(double y, long double truth) {
  int exponent;
  std::frexp(static_cast<double>(truth), &exponent);
  return static_cast<double>((static_cast<long double>(y) - truth) /
                             std::ldexp(1.0L, exponent - 53));
}

// Distance in representable doubles between two of the same sign.
uint64_t ulpDistance(double a, double b) {
  const uint64_t x = bitsOf(a);
  const uint64_t y = bitsOf(b);
  return x > y ? x - y : y - x;
}

// The correctly rounded logarithm (from a 100-digit one), except for the one
// marked, which is the other neighbour of the true value.
TEST(StreamLog, PinnedBits) {
  struct Case {
    double x;
    uint64_t bits;
  };
  const Case cases[] = {
      {0x0.0000000000001p-1022, 0xc0874385446d71c3u},  // smallest subnormal
      {0x1p-1022, 0xc086232bdd7abcd2u},                // smallest normal
      {0x1p-105, 0xc05231f2f5294386u},                 // smallest s of the polar method
      {0x1.c3567c6d3ac8p-3, 0xbff832cd534dce9bu},
      {0x1.999999999999ap-4, 0xc0026bb1bbb55515u},  // 0.1
      {0x1p-1, 0xbfe62e42fefa39efu},
      {0x1.8p-1, 0xbfd269621134db92u},
      {0x1.6a09e667f3bccp-1, 0xbfd62e42fefa39f1u},  // either side of sqrt(1/2)
      {0x1.6a09e667f3bcdp-1, 0xbfd62e42fefa39eeu},
      {0x1.698cd147d002bp-1, 0xbfd64463686e6e75u},  // just below sqrt(1/2): k ln 2 and log(1 + f)
      {0x1.69a7e57099e17p-1, 0xbfd63f987cb2c8eeu},  // cancel most; not correctly rounded (0.67 ulp)
      {0x1.fffffffffffffp-1, 0xbca0000000000000u},  // -2^-53
      {1.0, 0x0000000000000000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitsOf(stream_log(c.x)), c.bits) << std::hexfloat << c.x;
  }
}

// Within 1 ulp of the true value (a long double logarithm) and of the C
// library's log, over bit patterns spread evenly across every exponent
// from the subnormals to 1, uniforms in [1/2, 1) and the doubles just
// below 1 and either side of sqrt(1/2).
TEST(StreamLog, WithinOneUlpOverASweep) {
  std::mt19937_64 random(20240611);
  double worst = 0.0;
  double worstAt = 0.0;
  auto check = [&](double x) {
    const double y = stream_log(x);
    const double error = std::fabs(ulpError(y, std::log(static_cast<long double>(x))));
    if (error > worst) {
      worst = error;
      worstAt = x;
    }
    ASSERT_LE(ulpDistance(y, std::log(x)), 1u) << std::hexfloat << x;
  };
  const uint64_t one = bitsOf(1.0);
  const uint64_t sqrtHalf = bitsOf(0x1.6a09e667f3bcdp-1);
  for (int i = 0; i < (1 << 22); i++) {
    check(fromBits(random() % (one - 1) + 1));
    check(std::uniform_real_distribution<double>(0.5, 1.0)(random));
    check(fromBits(one - 1 - i));
    check(fromBits(sqrtHalf - (1 << 21) + i));
  }
  RecordProperty("max_ulp_error", std::to_string(worst));
  EXPECT_LT(worst, 1.0) << "at " << std::hexfloat << worstAt;
}

}  // namespace
