#include "real_synthesis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kHalf = 3001;
constexpr int kLength = 6000;

// A half spectrum of exactly representable values, the same on every
// machine, with both signs and no two neighbours alike.
std::vector<creal_T> pattern() {
  std::vector<creal_T> half(kHalf);
  for (int j = 0; j < kHalf; j++) {
    half[j].re = ((j * 7919) % 2001 - 1000) / 64.0;
    half[j].im = ((j * 104729) % 2003 - 1001) / 128.0;
  }
  return half;
}

std::vector<double> inverse(const std::vector<creal_T>& half) {
  RealSynthesis transform;
  std::vector<double> y(kLength);
  transform.inverse(half.data(), y.data());
  return y;
}

uint64_t fnv1a(const std::vector<double>& values) {
  uint64_t hash = 14695981039346656037ull;
  for (const double v : values) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int byte = 0; byte < 8; byte++) {
      hash = (hash ^ ((bits >> (8 * byte)) & 0xff)) * 1099511628211ull;
    }
  }
  return hash;
}

// The mean and the Nyquist term meet in one packed coefficient and reach
// every sample through additions of zeros and the final division alone, so
// they come out exactly; their imaginary parts, which a Hermitian spectrum
// cannot have, are not read.
TEST(RealSynthesis, MeanAndNyquistTermsAreExactAndTheirImaginaryPartsUnread) {
  std::vector<creal_T> half(kHalf, creal_T{0.0, 0.0});
  half[0] = creal_T{1.0, 5.0};
  half[kHalf - 1] = creal_T{2.0, -7.0};
  const std::vector<double> y = inverse(half);
  for (int a = 0; a < kLength; a++) {
    ASSERT_EQ(a % 2 == 0 ? 3.0 / 6000.0 : -1.0 / 6000.0, y[a]) << a;
  }
}

// Pins the bits of the transform: a change of any operation or its order,
// of the table, or of the code the compiler makes of it shows here. The
// input is exact and the transform reads no math library, so the digest is
// the same on every machine.
TEST(RealSynthesis, BitsArePinned) {
  EXPECT_EQ(14967874007624692622u, fnv1a(inverse(pattern())));
}

// Guards against state shared between objects: objects in several threads
// at once give the bits of one alone, call after call.
TEST(RealSynthesis, ObjectsInSeveralThreadsGiveTheBitsOfOneAlone) {
  const std::vector<creal_T> half = pattern();
  const std::vector<double> alone = inverse(half);
  std::vector<int> differing(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&half, &alone, &differing, t] {
      RealSynthesis transform;
      std::vector<double> y(kLength);
      for (int call = 0; call < 50; call++) {
        transform.inverse(half.data(), y.data());
        differing[t] += std::memcmp(y.data(), alone.data(), kLength * sizeof(double)) != 0;
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(std::vector<int>(4, 0), differing);
}

}  // namespace
