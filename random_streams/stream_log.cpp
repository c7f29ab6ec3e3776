#include "stream_log.h"

#include <cstdint>
#include <cstring>

#include "stream_log_steps.h"

namespace {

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
  using namespace stream_log_steps;
  // x = 2^k m with m in [sqrt(2)/2, sqrt(2)).
  int k = 0;
  uint64_t bits = bitsOf(x);
  if (bits <= kMantissaMask) {
    // Subnormal: scaled exactly into the normal range first.
    bits = bitsOf(x * 0x1p54);
    k = -kSubnormalShift;
  }
  // A mantissa from sqrt(2) up is halved: it keeps its bits and gets the
  // exponent of [1/2, 1) in place of that of [1, 2), without a branch.
  const uint64_t mantissa = bits & kMantissaMask;
  const uint64_t halved = mantissa >= kSqrt2Mantissa ? 1 : 0;
  k += static_cast<int>(bits >> 52) - 1023 + static_cast<int>(halved);
  const double m = fromBits(mantissa | (kExponentOne - (halved << 52)));
  return log_of_parts(m, static_cast<double>(k));
}
