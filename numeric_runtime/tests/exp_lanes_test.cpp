/*
 * Compares the four-lane exponential with the C library's exp bit for bit. Arguments come from a
 * fixed-seed generator, so a failure can be repeated, and are drawn from ranges, raw bit patterns,
 * neighbours of chosen bounds and special values. Each batch goes through compareLanes, which adds
 * to one Tally that is judged at the end. The comparison is skipped where
 * exp_lanes_platform_matches says the platform's exp is a different one.
 */
#include "exp_lanes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "test_bits.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Counts are cut a hundredfold under the sanitizers, which make each
// comparison far slower.
long scaled(long count) {
  return kSanitized ? count / 100 : count;
}

uint64_t splitmix(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

double fromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

double uniform(uint64_t* state, double lo, double hi) {
  // The shift leaves 53 random bits, which a double holds exactly; scaling by 2^-53 puts them in
  // [0, 1).
  return lo + (hi - lo) * static_cast<double>(splitmix(state) >> 11) * 0x1p-53;
}

struct Tally {
  long compared = 0;
  long differing = 0;
};

// exp_lanes against exp on count arguments drawn by next, four at a time.
__attribute__((target("avx2,fma"))) void compareLanes(const char* name, long count,
                                                      const std::function<double()>& next,
                                                      Tally* tally) {
  // Works in whole vectors, so a count that is no multiple of 4 is rounded up: 20971 gives 20972
  // comparisons.
  for (long i = 0; i < count; i += 4) {
    // The aligned load and store below need 32-byte alignment.
    alignas(32) double x[4];
    alignas(32) double y[4];
    for (double& v : x) {
      v = next();
    }
    _mm256_store_pd(y, exp_lanes(_mm256_load_pd(x)));
    for (int lane = 0; lane < 4; lane++) {
      const double expected = std::exp(x[lane]);
      // Compared as bits, so the sign of a zero and the payload of a NaN count as well.
      if (bitsOf(expected) != bitsOf(y[lane])) {
        // Prints the first ten differences of the whole run; later ones are only counted.
        if (tally->differing < 10) {
          std::printf("%s: exp(%a) = %a, lanes give %a\n", name, x[lane], expected, y[lane]);
        }
        tally->differing++;
      }
    }
    tally->compared += 4;
  }
}

TEST(ExpLanes, AgreesWithThePlatformExpBitForBit) {
  if (!exp_lanes_platform_matches()) {
    GTEST_SKIP() << "this C library or processor runs another exp";
  }
  // The start-up probe agrees too.
  EXPECT_TRUE(exp_lanes_usable());
  Tally tally;
  uint64_t s = 12345;
  // The coherence exponents of a simulation lie in [-1100, 0] for up to a
  // few hundred floors.
  compareLanes(
      "uniform [-1100, 0]", scaled(40000000), [&] { return uniform(&s, -1100.0, 0.0); }, &tally);
  // Results that are subnormal, rounded twice, or zero.
  compareLanes(
      "uniform [-746, -707]", scaled(10000000), [&] { return uniform(&s, -746.0, -707.0); },
      &tally);
  compareLanes(
      "negative bit patterns", scaled(20000000),
      [&] { return fromBits(splitmix(&s) | (1ull << 63)); }, &tally);
  // Both signs, magnitudes 2^-63 to 2^10, so that tiny and positive
  // arguments and every path bound are crossed.
  compareLanes(
      "moderate bit patterns", scaled(10000000),
      [&] {
        const uint64_t r = splitmix(&s);
        // The exponent field runs from 960 to 1033, which less the bias of 1023 is -63 to 10. The
        // mask in the next line keeps the sign and fraction of r.
        const uint64_t exponent = 0x3c0 + (r >> 52) % 0x4a;
        return fromBits((r & 0x800fffffffffffffu) | (exponent << 52));
      },
      &tally);
  const double bounds[] = {0.0,
                           0x1p-54,
                           -0x1p-54,
                           -512.0,
                           512.0,
                           -1024.0,
                           -708.3964185322641,
                           -744.4400719213812,
                           -745.1332191019411,
                           -709.0895657128241};
  for (const double bound : bounds) {
    // 2^20 neighbours on each side.
    double up = bound;
    double down = bound;
    // The callback alternates between the two sides, so 2^21 arguments give 2^20 on each. up and
    // down are captured by reference and move one representable value per call, while flip lives
    // in the callback and starts afresh for each bound.
    compareLanes(
        "neighbours", scaled(1 << 21),
        [&, flip = false]() mutable {
          flip = !flip;
          if (flip) {
            up = std::nextafter(up, HUGE_VAL);
            return up;
          }
          down = std::nextafter(down, -HUGE_VAL);
          return down;
        },
        &tally);
  }
  for (const double special : {HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""), 0.0, -0.0}) {
    // A count of 4 is one vector, so the special value fills every lane.
    compareLanes(
        "special", 4, [&] { return special; }, &tally);
  }
  std::printf("compared %ld arguments\n", tally.compared);
  // The four random batches give 80 million and the ten bounds 2^21 each, about 101 million in
  // all. Under the sanitizers the sum is 800000 + 10 * 20972 + 24, still above the scaled limit of
  // 1000000.
  EXPECT_GE(tally.compared, scaled(100000000));
  EXPECT_EQ(tally.differing, 0);
}

TEST(ExpLanes, FallbackSwitch) {
  // The verdict may be false on this machine, so allowing the lanes again must restore it, not
  // force it to true.
  const bool verdict = exp_lanes_usable();
  exp_lanes_allow(false);
  EXPECT_FALSE(exp_lanes_usable());
  exp_lanes_allow(true);
  EXPECT_EQ(exp_lanes_usable(), verdict);
}

}  // namespace
