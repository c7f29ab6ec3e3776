#include "stream_log.h"

#include <cstdint>
#include <cstring>

namespace {

// ln 2 = kLn2Hi + kLn2Lo, kLn2Hi with 29 significant bits, so k * kLn2Hi is
// exact for every exponent k of a double.
constexpr double kLn2Hi = 0x1.62e42ffp-1;
constexpr double kLn2Lo = -0x1.718432a1b0e26p-35;

// 2 / (2n + 1), n = 1 ... 10, rounded to nearest: the series
// log((1 + s) / (1 - s)) = 2s + s * sum 2 s^(2n) / (2n + 1). With
// s^2 <= (3 - 2 sqrt 2)^2 < 0.0295 the first omitted term is below 2^-60
// of the result.
constexpr double kC1 = 0x1.5555555555555p-1;
constexpr double kC2 = 0x1.999999999999ap-2;
constexpr double kC3 = 0x1.2492492492492p-2;
constexpr double kC4 = 0x1.c71c71c71c71cp-3;
constexpr double kC5 = 0x1.745d1745d1746p-3;
constexpr double kC6 = 0x1.3b13b13b13b14p-3;
constexpr double kC7 = 0x1.1111111111111p-3;
constexpr double kC8 = 0x1.e1e1e1e1e1e1ep-4;
constexpr double kC9 = 0x1.af286bca1af28p-4;
constexpr double kC10 = 0x1.8618618618618p-4;

// The double nearest sqrt(2).
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

constexpr uint64_t kMantissaMask = 0x000fffffffffffffu;
constexpr uint64_t kExponentOne = 0x3ff0000000000000u;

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

}  // namespace

double stream_log(double x) {
  // x = 2^k m with m in [sqrt(2)/2, sqrt(2)).
  int k = 0;
  uint64_t bits = bitsOf(x);
  if (bits <= kMantissaMask) {
    // Subnormal: scaled exactly into the normal range first.
    bits = bitsOf(x * 0x1p54);
    k = -54;
  }
  // A mantissa from sqrt(2) up is halved: it keeps its bits and gets the
  // exponent of [1/2, 1) in place of that of [1, 2), without a branch.
  const uint64_t mantissa = bits & kMantissaMask;
  const uint64_t halved = mantissa >= (bitsOf(kSqrt2) & kMantissaMask) ? 1 : 0;
  k += static_cast<int>(bits >> 52) - 1023 + static_cast<int>(halved);
  const double m = fromBits(mantissa | (kExponentOne - (halved << 52)));
  // f = m - 1 is exact; s = f / (2 + f) is only needed to a few ulps, as it
  // enters the small terms alone.
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s;
  // r = sum kCn z^n, in two halves (odd and even n) of half the depth.
  const double w = z * z;
  const double r = z * (kC1 + w * (kC3 + w * (kC5 + w * (kC7 + w * kC9)))) +
                   w * (kC2 + w * (kC4 + w * (kC6 + w * (kC8 + w * kC10))));
  // log(x) = k ln 2 + log(1 + f), and log(1 + f) = 2s + s r = f - h + s (h + r)
  // with h = f^2 / 2. The larger terms, k ln 2 + f - h, are summed exactly
  // (each pair of sums below is exact: the first term's exponent is at least
  // the second's), so only the small ones round before the last step.
  // f^2 = p + e exactly (Dekker's product on Veltkamp's halves of f).
  const double t = 0x1p27 * f + f;
  const double fHi = t - (t - f);
  const double fLo = f - fHi;
  const double p = f * f;
  const double e = ((fHi * fHi - p) + 2.0 * fHi * fLo) + fLo * fLo;
  const double h = 0.5 * p;
  const double dk = k;
  const double a = dk * kLn2Hi;
  const double sum1 = a + f;
  const double err1 = f - (sum1 - a);
  const double sum2 = sum1 - h;
  const double err2 = (sum1 - sum2) - h;
  const double tail = (s * (h + r) + dk * kLn2Lo) - 0.5 * e;
  return sum2 + ((err1 + err2) + tail);
}
