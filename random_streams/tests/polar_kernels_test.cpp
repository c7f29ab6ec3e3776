// study_normals at every SIMD level against the layout written out block
// after block, and the AVX2 stages against the scalar ones, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "polar_kernels.h"
#include "simd_level.h"
#include "stream_log.h"
#include "study_stream.h"

namespace {

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// (2m + 1 - 2^53) 2^-53 for the top 53 bits m of hi * 2^32 + lo.
double uniformOf(uint32_t lo, uint32_t hi) {
  const uint64_t m = ((static_cast<uint64_t>(hi) << 32) | lo) >> 11;
  return std::ldexp(static_cast<double>(static_cast<int64_t>(2 * m + 1) - (int64_t{1} << 53)), -53);
}

// The polar method one block at a time, each accepted pair's normals
// appended in turn.
std::vector<double> plainNormals(const StreamKey& key, const StreamPlace& place, size_t count) {
  std::vector<double> out;
  for (uint32_t block = 0; out.size() < count; block++) {
    const std::array<uint32_t, 4> w = study_words(key, place, block);
    const double v1 = uniformOf(w[0], w[1]);
    const double v2 = uniformOf(w[2], w[3]);
    const double s = v1 * v1 + v2 * v2;
    if (s < 1.0) {
      const double t = std::sqrt(-2.0 * stream_log(s) / s);
      out.push_back(v1 * t);
      out.push_back(v2 * t);
    }
  }
  out.resize(count);
  return out;
}

std::vector<SimdLevel> levelsHere() {
  std::vector<SimdLevel> levels = {SimdLevel::kBaseline};
  if (simd_level_supported() != SimdLevel::kBaseline) {
    levels.push_back(SimdLevel::kAvx2);
  }
  return levels;
}

// Over 10^6 normals in records of many keys and places, with counts on
// both sides of the batch sizes and odd ones, at each level.
TEST(PolarKernels, EveryLevelMatchesThePlainMethod) {
  struct Record {
    StreamKey key;
    StreamPlace place;
    size_t count;
  };
  std::vector<Record> records = {
      {{0u, 0u}, {0u, 0u, 0u}, 1},
      {{0xffffffffu, 0xffffffffu}, {0xffffffffu, 0xffffffffu, 0xffffffffu}, 2},
      {{0x53633f7au, 0x94c968ebu}, {1u, 1u, 0u}, 6000},
      {{0x53633f7au, 0x94c968ebu}, {1u, 1u, 1u}, 60000},
  };
  const size_t counts[] = {3, 7, 8, 9, 201, 255, 256, 257, 400, 401, 511, 512, 513, 1025, 12345};
  uint32_t state = 0x9e3779b9u;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  size_t total = 0;
  for (const Record& r : records) {
    total += r.count;
  }
  for (size_t i = 0; total < 1000000; i++) {
    const Record r = {{next(), next()}, {next(), next() % 50, next() % 200}, counts[i % 15]};
    records.push_back(r);
    total += r.count;
  }
  for (const SimdLevel level : levelsHere()) {
    simd_level_cap(level);
    for (const Record& r : records) {
      const std::vector<double> expected = plainNormals(r.key, r.place, r.count);
      std::vector<double> got(r.count + 1, -7.0);
      study_normals(r.key, r.place, got.data(), r.count);
      const std::string where = "level " + std::to_string(static_cast<int>(level)) + " key " +
                                std::to_string(r.key.k0) + " count " + std::to_string(r.count);
      for (size_t j = 0; j < r.count; j++) {
        ASSERT_EQ(bitsOf(got[j]), bitsOf(expected[j])) << where << " normal " << j;
      }
      ASSERT_EQ(got[r.count], -7.0) << where;
    }
  }
  simd_level_cap(SimdLevel::kAvx512);
}

// Blocks across the end of the 32-bit block index, at unusual keys.
TEST(PolarKernels, CandidatesAgreeAcrossTheBlockIndexWrap) {
  if (simd_level_supported() == SimdLevel::kBaseline) {
    GTEST_SKIP() << "no AVX2";
  }
  const StreamKey keys[] = {{0u, 0u}, {0xffffffffu, 0xffffffffu}, {0xa4093822u, 0x299f31d0u}};
  const StreamPlace place = {0x85a308d3u, 0x13198a2eu, 0x03707344u};
  constexpr size_t kBlocks = 64;
  for (const StreamKey& key : keys) {
    double v1[2][kBlocks], v2[2][kBlocks], s[2][kBlocks];
    const uint32_t first = 0xffffffffu - 20;
    polar_candidates_baseline(key, place, first, kBlocks, v1[0], v2[0], s[0]);
    polar_candidates_avx2(key, place, first, kBlocks, v1[1], v2[1], s[1]);
    for (size_t i = 0; i < kBlocks; i++) {
      const std::array<uint32_t, 4> w = study_words(key, place, first + static_cast<uint32_t>(i));
      EXPECT_EQ(bitsOf(v1[0][i]), bitsOf(uniformOf(w[0], w[1]))) << "block " << i;
      EXPECT_EQ(bitsOf(v2[0][i]), bitsOf(uniformOf(w[2], w[3]))) << "block " << i;
      EXPECT_EQ(bitsOf(v1[1][i]), bitsOf(v1[0][i])) << "block " << i;
      EXPECT_EQ(bitsOf(v2[1][i]), bitsOf(v2[0][i])) << "block " << i;
      EXPECT_EQ(bitsOf(s[1][i]), bitsOf(s[0][i])) << "block " << i;
    }
  }
}

// The lanes' logarithm and root over its whole domain: subnormals, the
// ends of the binades and the halving bound near sqrt(2) (a few ulps either
// side), and a log-uniform spread; any count of arguments (the last lanes
// padded).
TEST(PolarKernels, RootsAgreeOverTheLogarithmsDomain) {
  if (simd_level_supported() == SimdLevel::kBaseline) {
    GTEST_SKIP() << "no AVX2";
  }
  std::vector<double> s;
  const double subnormalMin = std::numeric_limits<double>::denorm_min();
  for (const double centre :
       {subnormalMin, 0x1p-1060, 0x1p-1022, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-100,
        0x1.6a09e667f3bcdp+0, 0x1p-53, 0.5, 1.0, 0x1.fffffffffffffp1023}) {
    double x = centre;
    for (int step = 0; step < 8; step++) {
      x = std::nextafter(x, 0.0);
    }
    for (int step = 0; step < 17; step++) {
      if (x > 0.0 && std::isfinite(x)) {
        s.push_back(x);
      }
      x = std::nextafter(x, HUGE_VAL);
    }
  }
  uint64_t state = 0x243f6a8885a308d3u;
  for (int i = 0; i < 200000; i++) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Exponents from -1074 to 1023, mantissas from the high bits.
    const double mantissa = 1.0 + static_cast<double>(state >> 12) * 0x1p-52;
    s.push_back(std::ldexp(mantissa, static_cast<int>((state >> 1) % 2098) - 1074));
  }
  for (const size_t n : {s.size(), s.size() - 1, size_t{3}, size_t{2}, size_t{1}}) {
    std::vector<double> expected(n), got(n + 1, -7.0);
    polar_roots_baseline(s.data(), n, expected.data());
    polar_roots_avx2(s.data(), n, got.data());
    for (size_t i = 0; i < n; i++) {
      ASSERT_EQ(bitsOf(got[i]), bitsOf(expected[i])) << "s = " << s[i] << " (n " << n << ")";
    }
    EXPECT_EQ(got[n], -7.0) << "n " << n;
  }
}

}  // namespace
