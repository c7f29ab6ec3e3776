// The arithmetic of stream_log once the argument is split, written once for
// a double and for a vector of doubles alike: each lane of a vector runs the
// very operations of the scalar code in the same order, so the bits agree.
#pragma once

#include <cstdint>

namespace stream_log_steps {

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

// The mantissa bits of the double nearest sqrt(2): mantissas from there up
// are halved.
constexpr uint64_t kSqrt2Mantissa = 0x6a09e667f3bcdu;

constexpr uint64_t kMantissaMask = 0x000fffffffffffffu;
constexpr uint64_t kExponentOne = 0x3ff0000000000000u;

// Subnormal arguments are scaled by 2^kSubnormalShift into the normal range.
constexpr int kSubnormalShift = 54;

// log(2^k m) for m in [sqrt(2)/2, sqrt(2)) and the exponent k as a double.
// Real is double or a vector of doubles with the built-in operators (a
// double operand stands for every lane).
template <class Real>
__attribute__((always_inline)) inline Real log_of_parts(Real m, Real dk) {
  // f = m - 1 is exact; s = f / (2 + f) is only needed to a few ulps, as it
  // enters the small terms alone.
  const Real f = m - 1.0;
  const Real s = f / (2.0 + f);
  const Real z = s * s;
  // r = sum kCn z^n, in two halves (odd and even n) of half the depth.
  const Real w = z * z;
  const Real r = z * (kC1 + w * (kC3 + w * (kC5 + w * (kC7 + w * kC9)))) +
                 w * (kC2 + w * (kC4 + w * (kC6 + w * (kC8 + w * kC10))));
  // log(x) = k ln 2 + log(1 + f), and log(1 + f) = 2s + s r = f - h + s (h + r)
  // with h = f^2 / 2. The larger terms, k ln 2 + f - h, are summed exactly
  // (each pair of sums below is exact: the first term's exponent is at least
  // the second's), so only the small ones round before the last step.
  // f^2 = p + e exactly (Dekker's product on Veltkamp's halves of f).
  const Real t = 0x1p27 * f + f;
  const Real fHi = t - (t - f);
  const Real fLo = f - fHi;
  const Real p = f * f;
  const Real e = ((fHi * fHi - p) + 2.0 * fHi * fLo) + fLo * fLo;
  const Real h = 0.5 * p;
  const Real a = dk * kLn2Hi;
  const Real sum1 = a + f;
  const Real err1 = f - (sum1 - a);
  const Real sum2 = sum1 - h;
  const Real err2 = (sum1 - sum2) - h;
  const Real tail = (s * (h + r) + dk * kLn2Lo) - 0.5 * e;
  return sum2 + ((err1 + err2) + tail);
}

}  // namespace stream_log_steps
